// Drives a running Kavro MCP server with the official MCP client over both
// transports. Arguments: the WebSocket port and the HTTP port. Prints what it
// saw as one JSON line per step; exits 1 at the first wrong answer.
// With "--project <file.kdaw>" after the ports it drives a running program
// instead: it opens the project, lists its tracks, starts playback, sets the
// tempo to 133 and saves, over HTTP.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { WebSocketClientTransport } from '@modelcontextprotocol/sdk/client/websocket.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { ResultSchema } from '@modelcontextprotocol/sdk/types.js';
import WebSocket from 'ws';

// Node before 22 has no WebSocket of its own.
globalThis.WebSocket ??= WebSocket;

const [wsPort, httpPort] = process.argv.slice(2, 4).map(Number);
const projectAt = process.argv.indexOf('--project');
const projectFile = projectAt > 0 ? process.argv[projectAt + 1] : null;

function check(condition, what) {
  if (!condition) {
    console.error(`FAILED: ${what}`);
    process.exit(1);
  }
}

function payload(result) {
  return JSON.parse(result.content[0].text);
}

async function exercise(transportName, transport, { setTempo, waitForTrace }) {
  const client = new Client({ name: `kavro-check-${transportName}`, version: '1.0.0' });
  await client.connect(transport);

  const info = client.getServerVersion();
  check(info?.name === 'Kavro', `${transportName}: serverInfo name is Kavro`);

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  check(names.includes('set_tempo'), `${transportName}: set_tempo listed`);
  check(names.includes('ui/toggleMixer'), `${transportName}: ui/toggleMixer listed`);
  check(tools.every((t) => t.inputSchema?.type === 'object'), `${transportName}: every inputSchema is an object schema`);

  if (setTempo) {
    const result = await client.callTool({ name: 'set_tempo', arguments: { bpm: 128 } });
    check(!result.isError && payload(result).success === true, `${transportName}: set_tempo succeeds`);
  }

  const unknown = await client.callTool({ name: 'no_such_tool', arguments: {} });
  check(unknown.isError === true, `${transportName}: an unknown tool is an error`);
  check(payload(unknown).code === 'unknown_tool', `${transportName}: unknown tool code`);
  check(payload(unknown).error === 'Unknown tool: no_such_tool', `${transportName}: unknown tool text`);

  const { resources } = await client.listResources();
  check(resources.some((r) => r.uri === 'kavro://session/project-state'), `${transportName}: project-state listed`);
  const read = await client.readResource({ uri: 'kavro://session/project-state' });
  const state = JSON.parse(read.contents[0].text);
  check(typeof state.tempo === 'number' && Array.isArray(state.tracks), `${transportName}: project state read`);

  if (waitForTrace) {
    const seen = new Promise((resolve) => {
      client.fallbackNotificationHandler = async (n) => {
        if (n.method === 'notifications/kavro/event' && n.params?.name === 'ai.userPrompt') resolve(n.params);
      };
    });
    await client.request({ method: 'kavro/events/subscribe', params: { events: ['ai.'] } }, ResultSchema);
    const event = await Promise.race([seen, new Promise((r) => setTimeout(() => r(null), 15000))]);
    check(event !== null, `${transportName}: ai.userPrompt notification arrived`);
    check(event.data?.label === 'User', `${transportName}: the trace label came through: ${JSON.stringify(event)}`);
    check(event.data?.payload === 'how does the mix sound to you?', `${transportName}: the trimmed request came through`);
  }

  console.log(JSON.stringify({ transport: transportName, tools: names.length, tempo: state.tempo }));
  await client.close();
}

async function driveProgram(transport, file) {
  const client = new Client({ name: 'kavro-check-program', version: '1.0.0' });
  await client.connect(transport);
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  for (const name of ['list_tracks', 'transport_play', 'project_save', 'project_load']) {
    check(names.includes(name), `${name} listed`);
  }
  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args });
    const answer = payload(result);
    check(!result.isError && answer.success === true, `${name} succeeds: ${JSON.stringify(answer)}`);
    console.log(JSON.stringify({ tool: name, result: answer.result }));
    return answer.result;
  };
  await call('project_load', { path: file });
  const tracks = await call('list_tracks');
  check(typeof tracks === 'string' && tracks.includes('name="Bass"'), 'list_tracks names the Bass track');
  check((await call('transport_play')) === 'Playback started.', 'transport_play answers');
  await call('set_tempo', { bpm: 133 });
  check((await call('project_save')).startsWith('Project saved to '), 'project_save answers');
  await client.close();
}

if (projectFile !== null) {
  await driveProgram(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${httpPort}/mcp`)), projectFile);
  console.log('ALL CHECKS PASSED');
  process.exit(0);
}

await exercise('http', new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${httpPort}/mcp`)), {
  setTempo: true,
  waitForTrace: true,
});
await exercise('websocket', new WebSocketClientTransport(new URL(`ws://127.0.0.1:${wsPort}`)), {
  setTempo: false,
  waitForTrace: true,
});
console.log('ALL CHECKS PASSED');
process.exit(0);
