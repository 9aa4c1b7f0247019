#!/usr/bin/env python3
"""Holds the layer order of src/: a library includes only the folders below it.

Reads every `#include "<folder>/..."` line of the sources once and fails on any include
that the table below does not allow, naming the file, the line and the two folders.
src/CMakeLists.txt describes the same order in words; this table is the one that counts.

It also fails on a file whose own namespace (the first one that does more than declare
names of other folders) does not follow its folder: the folder's namespace or one nested
in it, after the NAMESPACES table.

In the same pass it fails on any juce::AudioFormatManager (or juce's plain format
registration) outside src/app: audio files from outside open only through OutsideAudio,
whose one manager holds the guarded readers. And on any use of juce's JSON writer outside
src/app: juce writes some control characters as escapes no other reader takes, so all
JSON leaves through JsonWriter. And on any use of libmicrohttpd outside src/net: every HTTP
server serves through net::HttpServer, whose deadlines and connection limit (which
connection gives its place to a newcomer, a hung-up one first) hold for all of them. And
on any use of juce's JSON reader (or its JavaScript engine, which reads JSON too) outside
the one strict reader in app/OutsideText: juce takes members named twice, trailing commas
and raw control characters, reads "\a" as BEL and wraps integers past 64 bits, so all
JSON comes in through OutsideText::parseJson.

Usage: scripts/check-layers.py [--root <folder with the sources>] [--print]
"""

import argparse
import os
import re
import sys

# Each folder with its real bases: the folders its files include, less those reached through
# another of them. A folder may include itself and, through its bases, everything below
# them. A sub-folder without a row of its own belongs to the nearest folder above it that
# has one (engine/processors is engine, model/music is model, a new ui/<view> is the UI
# foundation until it gets its row). A row for a folder that does not exist yet is fine.
LAYERS = [
    ("app", []),
    # The ONNX Runtime loader (the runtime is opened at run time).
    ("ort", ["app"]),
    # The one embedded HTTP server (libmicrohttpd), under the backend service and the MCP server.
    ("net", ["app"]),
    # The AI layer's clients and services: HTTP, SSE, account and gateway clients.
    ("cloud", ["app"]),
    ("backend", ["net", "cloud"]),
    # The video audio import: tool manager, process runner, extraction pipeline, import jobs,
    # and the video-id reader of YouTube links.
    ("youtube", ["cloud"]),
    # The separation records and the stem preview player sit below stems: the engine mixes the player.
    ("stems/records", ["app"]),
    ("stems/player", ["stems/records"]),
    ("stems", ["ort", "cloud", "stems/player"]),
    ("transcription", ["cloud"]),
    ("generation", ["cloud"]),
    # Companion streaming: protocol, event server, rings, discovery, level frames, debug events.
    ("spatial", ["app"]),
    # The document model, with the MIDI file code and the chord and scale vocabulary.
    ("model", ["app"]),
    # The remix assistant's key detector, used by the sample library's analysis.
    ("key_detection", ["model"]),
    # Plug-in hosting, with the "KavroInternal" format and the stock descriptions.
    ("plugins", ["model"]),
    # The stock plug-ins' shared part, the two samplers on it, and the factory
    # library that registers all of them with the hosting format.
    ("stock_plugins", ["plugins"]),
    ("stock_plugins/pad_sampler", ["stock_plugins"]),
    ("stock_plugins/layer_sampler", ["stock_plugins"]),
    ("stock_plugins/factory", ["stock_plugins/pad_sampler", "stock_plugins/layer_sampler"]),
    # The onboarding's data: profile, event log, starter project, genre vocabulary.
    ("onboarding", ["plugins"]),
    ("engine", ["stems/player", "spatial", "plugins"]),
    # The sample library's catalogue and analysis (its CLAP model runs through the ONNX Runtime loader).
    ("library", ["ort", "cloud", "key_detection", "engine"]),
    # The remix assistant's engines: chords, bass, progressions, transcribers, analysis, ideas, preview synth.
    ("remix", ["cloud", "key_detection", "engine"]),
    # The headless project session: project, engine, undo and the document services.
    ("session", ["stock_plugins/factory", "engine"]),
    # The AI layer's rooms, bottom up: the tool table with its support and the one tool
    # runner; the pattern and session generators; the actions the tools perform; the
    # session context and the clients that need a model; the tool groups. Then chat,
    # then the MCP server (no UI header in any).
    ("ai/registry", ["session"]),
    ("ai/generators", ["ai/registry"]),
    ("ai/actions", ["library", "ai/registry", "ai/generators"]),
    ("ai/context", ["library"]),
    ("ai/clients", ["cloud", "model"]),
    ("ai/tools", ["generation", "ai/actions", "ai/context", "ai/clients"]),
    ("ai", ["ai/tools"]),
    ("ai/chat", ["ai/tools", "youtube"]),
    # The game and tutorial engine: challenges over the tool registry, reference and
    # tutorial analysis, progress, the chart client and the song and cover caches.
    ("game", ["ai/tools"]),
    # The voice assistant's speech input and output: tones, speech clients, response player.
    ("voice", ["ai/chat"]),
    ("mcp", ["net", "ai/registry", "ai/context"]),
    # The assistant around a session: registry, chat, MCP server, stems, library, transcription, the game engine, video import.
    ("services", ["stems", "transcription", "ai/chat", "game", "mcp", "youtube", "voice"]),
    # The UI foundation, then its views, then the main editor, then the shell.
    ("ui", ["app"]),
    ("ui/settings", ["engine", "ui"]),
    ("ui/plugin_windows", ["plugins", "ui"]),
    ("ui/tracks", ["session", "ui/settings", "ui/plugin_windows"]),
    ("ui/arrangement", ["ui/tracks"]),
    ("ui/mixer", ["ai/actions", "ui/tracks"]),
    ("ui/pianoroll", ["engine", "ui"]),
    # The generation dialogs (music, samples, covers).
    ("ui/generation", ["ai/chat", "ui"]),
    # The sample library's views (sample browser and companions, MIDI file browser).
    ("ui/library", ["stock_plugins", "library", "ui"]),
    ("ui/stems", ["stems", "ui"]),
    # The remix assistant's views: input lanes, chord and bass timelines.
    ("ui/remix", ["ui/stems", "remix"]),
    # The welcome window and the feedback dialog, before the main window exists.
    ("ui/welcome", ["cloud", "ui"]),
    # The chat assistant's side panel.
    ("ui/chat", ["ai/chat", "ui"]),
    # The game panel with its roulette and tutorial views.
    ("ui/game", ["ui", "game", "youtube"]),
    # The developer diagnostics: event stores, debug console, undo history.
    ("ui/debug", ["ai/chat", "ui"]),
    # The help window: articles, navigator, block layout and read-aloud buttons.
    ("ui/help", ["ui/chat"]),
    # The video import panel with its notice, history rows and thumbnails.
    ("ui/youtube", ["ui", "youtube"]),
    # The onboarding's views and guided script: chat bridge, question dialog, spotlight, steps.
    ("ui/onboarding", ["ui/chat", "onboarding"]),
    # The voice assistant's floating pill and its voice menu.
    ("ui/voice", ["ui", "voice"]),
    ("ui/editor", ["services", "ui/arrangement", "ui/mixer", "ui/pianoroll", "ui/generation", "ui/library", "ui/stems",
                   "ui/welcome", "ui/chat", "ui/remix", "ui/game", "ui/debug", "ui/onboarding", "ui/help", "ui/youtube", "ui/voice", "voice"]),
    ("shell", ["ui/editor"]),
]

# Each folder's namespace: the names a file defines live in it or in a namespace nested in it.
# A folder without a row takes the nearest folder above it that has one. Under the project's
# own namespace (app, engine, session, shell) a nested namespace may not be another folder's.
NAMESPACES = [
    ("app", "kavrodaw"),
    ("ort", "kavrodaw::ort"),
    ("net", "kavrodaw::net"),
    ("cloud", "kavrodaw::cloud"),
    ("backend", "kavrodaw::backend"),
    ("stems", "kavrodaw::stems"),
    ("transcription", "kavrodaw::transcription"),
    ("generation", "kavrodaw::generation"),
    ("spatial", "kavrodaw::spatial"),
    ("model", "kavrodaw::model"),
    ("model/music", "kavrodaw::music"),
    ("key_detection", "kavrodaw::music"),
    ("plugins", "kavrodaw::plugins"),
    ("stock_plugins", "kavrodaw::stock"),
    ("engine", "kavrodaw"),
    ("library", "kavrodaw::library"),
    ("remix", "kavrodaw::remix"),
    ("session", "kavrodaw"),
    ("ai", "kavrodaw::ai"),
    ("game", "kavrodaw::game"),
    ("mcp", "kavrodaw::mcp"),
    ("services", "kavrodaw::services"),
    ("onboarding", "kavrodaw::onboarding"),
    ("ui", "kavrodaw::ui"),
    ("ui/onboarding", "kavrodaw::onboarding"),
    ("shell", "kavrodaw"),
]

# The renames not made yet, each to land as one mechanical commit per folder: the other
# namespaces (and those nested in them; the bare project namespace only itself) a folder's
# files may still use until then. A row goes when its folder is renamed.
PENDING_RENAMES = {
}

# The main editor's own files (its layout, keys, menus and document helpers) reach the assistant's
# subsystems through its features (ui/editor/features) or the adapters beside them, never by a
# header of those subsystems: the editor is a hub, not their owner.
EDITOR_HUB_FOLDER = "ui/editor"
EDITOR_HUB_FILE = re.compile(r'^MainEditor(?!MCPAdapter)\w*\.(h|cpp)$')
EDITOR_HUB_KEEPS_OFF = ("mcp", "stems", "transcription")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A format manager of one's own reads outside files past the guarded readers.
PLAIN_AUDIO_READER = re.compile(r'\b(AudioFormatManager|registerBasicFormats)\b')
COMMENT = re.compile(r'^\s*(//|/\*|\*)')
# juce's JSON writer, which JsonWriter replaces.
PLAIN_JSON_WRITER = re.compile(r'\bJSON::(toString|writeToStream|escapeString)\b|\bwriteAsJSON\b')
# juce's JSON reader and JavaScript engine, which the strict reader replaces.
PLAIN_JSON_READER = re.compile(r'\bJSON\s*::\s*(parse|fromString)\b|\bJSONParser\b|\bJavascriptEngine\b')
# The files of the one JSON reader, which alone may name them.
JSON_READER_FILES = re.compile(r'^app/OutsideText\w*\.(h|cpp)$')
# The folder whose OutsideAudio owns the one format manager.
AUDIO_READER_HOME = "app"
# libmicrohttpd's header or calls, which net::HttpServer wraps.
PLAIN_HTTP_SERVER = re.compile(r'#\s*include\s*[<"]microhttpd\.h[>"]|\bMHD_[a-z]\w*\s*\(')
# The folder whose HttpServer owns every HTTP server's connections.
HTTP_SERVER_HOME = "net"
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".mm", ".inl")


def closure(layers):
    """Every folder with the set of folders it may include (itself and all below)."""
    direct = dict(layers)
    for folder, below in layers:
        for other in below:
            if other not in direct:
                raise SystemExit(f"check-layers: {folder} builds on {other}, which has no row")
    allowed = {}

    def visit(folder, trail):
        if folder in allowed:
            return allowed[folder]
        if folder in trail:
            raise SystemExit("check-layers: the table has a cycle through " + " -> ".join(trail + [folder]))
        result = {folder}
        for other in direct[folder]:
            result |= visit(other, trail + [folder])
        allowed[folder] = result
        return result

    for folder, _ in layers:
        visit(folder, [])
    return allowed


def owner(path, folders):
    """The table folder a path (relative to src, '/'-separated) belongs to, or None."""
    parts = path.split("/")
    for n in range(len(parts), 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in folders:
            return candidate
    return None


NAMESPACE = re.compile(r'^\s*namespace\s+([A-Za-z_][\w:]*)\s*(\{.*)?$')
# The lines of a block that only declares names: forward declarations, a library's own names
# declared extern, braces, comments, and the conditions around them.
DECLARATION_ONLY = re.compile(r'^\s*((class|struct|enum( class| struct)?)\s+[\w:]+(\s*:\s*[\w:]+)?\s*;|extern\s[^{}]*;|#\s*(if|ifdef|ifndef|elif|else|endif)\b.*|\{|//.*|/\*.*|\*.*|)\s*$')


def own_namespace(lines):
    """The first namespace of a file that does more than declare names, with its line; (None, 0) when none."""
    i = 0
    while i < len(lines):
        match = NAMESPACE.match(lines[i])
        if match:
            # The block up to its closing brace: declarations only, perhaps in nested namespaces.
            depth, end, only_declarations = 0, i, True
            while end < len(lines):
                line = lines[end]
                if end > i and not (NAMESPACE.match(line) or DECLARATION_ONLY.match(line) or line.strip().startswith("}")):
                    only_declarations = False
                    break
                depth += line.count("{") - line.count("}")
                if depth == 0 and "}" in line:
                    break
                end += 1
            if not only_declarations or end >= len(lines):
                return match.group(1), i + 1
            i = end
        i += 1
    return None, 0


def namespace_fault(folder, name, namespaces=NAMESPACES, pending=None):
    """Why a file of the folder may not have its own names in the namespace; None when it may."""
    pending = PENDING_RENAMES if pending is None else pending
    table = dict(namespaces)
    home = owner(folder, set(table))
    if home is None:
        return None
    expected = table[home]
    for kept in pending.get(home, ()):
        if name == kept or (kept != "kavrodaw" and name.startswith(kept + "::")):
            return None
    if name != expected and not name.startswith(expected + "::"):
        return f"namespace {name} is not {expected}, the namespace of {home}"
    others = {ns for ns in table.values() if ns != expected}
    for other in others:
        if other.startswith(expected + "::") and (name == other or name.startswith(other + "::")):
            return f"namespace {name} is another folder's ({other}); {home} is {expected}"
    return None


def check(root, layers=LAYERS, namespaces=NAMESPACES, pending=None):
    """The list of faults, each a line of text; empty when every include keeps the order."""
    allowed = closure(layers)
    folders = set(allowed)
    top_level = {name for name in os.listdir(root) if os.path.isdir(os.path.join(root, name))}
    top_level |= {folder.split("/", 1)[0] for folder in folders}
    faults = []

    for directory, subdirectories, files in os.walk(root):
        subdirectories.sort()
        relative_directory = os.path.relpath(directory, root).replace(os.sep, "/")
        if relative_directory == ".":
            continue
        source_folder = owner(relative_directory, folders)
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            file_path = os.path.join(directory, name)
            shown = os.path.relpath(file_path, os.path.dirname(root)).replace(os.sep, "/")
            if source_folder is None:
                faults.append(f"{shown}: folder {relative_directory} has no place in the layer table")
                continue
            with open(file_path, encoding="utf-8", errors="replace") as source:
                lines = source.read().split("\n")
            namespace, namespace_line = own_namespace(lines)
            if namespace is not None:
                why = namespace_fault(relative_directory, namespace, namespaces, pending)
                if why is not None:
                    faults.append(f"{shown}:{namespace_line}: {why}")
            for number, line in enumerate(lines, 1):
                if source_folder != AUDIO_READER_HOME and PLAIN_AUDIO_READER.search(line) and not COMMENT.match(line):
                    faults.append(f"{shown}:{number}: {source_folder} uses a juce::AudioFormatManager of its own; "
                                  f"audio files open through OutsideAudio (app/OutsideAudio.h)")
                if source_folder != AUDIO_READER_HOME and PLAIN_JSON_WRITER.search(line) and not COMMENT.match(line):
                    faults.append(f"{shown}:{number}: {source_folder} writes JSON through juce's writer; "
                                  f"JSON is written through JsonWriter (app/JsonWriter.h)")
                if (PLAIN_JSON_READER.search(line) and not COMMENT.match(line)
                        and not JSON_READER_FILES.match(f"{relative_directory}/{name}")):
                    faults.append(f"{shown}:{number}: {source_folder} reads JSON through juce's lenient reader; "
                                  f"JSON is read through OutsideText::parseJson (app/OutsideText.h)")
                if source_folder != HTTP_SERVER_HOME and PLAIN_HTTP_SERVER.search(line) and not COMMENT.match(line):
                    faults.append(f"{shown}:{number}: {source_folder} uses libmicrohttpd itself; "
                                  f"HTTP is served through net::HttpServer (net/HttpServer.h)")
                match = INCLUDE.match(line)
                if match is None:
                    continue
                target = match.group(1)
                if ".." in target.split("/"):
                    faults.append(f"{shown}:{number}: {source_folder} includes {target} through '..'")
                    continue
                if "/" not in target or target.split("/", 1)[0] not in top_level:
                    continue  # a header beside the file, generated or from outside src
                target_folder = owner(target.rsplit("/", 1)[0], folders)
                if target_folder is None:
                    faults.append(f"{shown}:{number}: {source_folder} includes {target}, "
                                  f"whose folder has no place in the layer table")
                elif target_folder not in allowed[source_folder]:
                    faults.append(f"{shown}:{number}: {source_folder} includes {target_folder} "
                                  f"({target}), which is not below it")
                elif (relative_directory == EDITOR_HUB_FOLDER and EDITOR_HUB_FILE.match(name)
                      and target.split("/", 1)[0] in EDITOR_HUB_KEEPS_OFF):
                    faults.append(f"{shown}:{number}: the main editor's own file includes {target}; "
                                  f"it reaches {target.split('/', 1)[0]} through a feature of ui/editor/features")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that src/ includes only downward.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src"))
    parser.add_argument("--print", action="store_true", help="print the table and exit")
    arguments = parser.parse_args(argv)

    if arguments.print:
        for folder, below in LAYERS:
            print(f"{folder}: {', '.join(below) if below else '-'}")
        return 0

    faults = check(os.path.normpath(arguments.root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layers: upward or unplaced includes, or plain audio or JSON readers, JSON writers or HTTP servers, "
              f"in {arguments.root}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
