// Compiles each tool's argument schema with ajv in strict mode and validates the
// tool's example arguments against it.
// Usage: node check-schemas.js <tools.json>
// tools.json: [{ "name": ..., "schema": {...}, "examples": [ {...}, ... ] }, ...]
// Prints one line per problem and exits with 1 when there is any.
'use strict';

const fs = require('fs');
const Ajv = require('ajv');

const tools = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const problems = [];

for (const tool of tools) {
    const ajv = new Ajv({ strict: true, allErrors: true });
    let validate;
    try {
        validate = ajv.compile(tool.schema);
    } catch (e) {
        problems.push(`${tool.name}: schema does not compile: ${e.message}`);
        continue;
    }
    (tool.examples || []).forEach((example, i) => {
        if (!validate(example))
            problems.push(`${tool.name}: example ${i} is refused: ${ajv.errorsText(validate.errors)}`);
    });
}

for (const p of problems)
    console.log(p);
console.log(`checked ${tools.length} schemas`);
process.exit(problems.length === 0 ? 0 : 1);
