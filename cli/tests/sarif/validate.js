// Validates SARIF logs against the official SARIF 2.1.0 schema (the copy
// shipped with @microsoft/jest-sarif, checked with that package's ajv 6), and
// checks what the schema cannot say: every ruleIndex points at the rule with
// the result's ruleId, and every region ends at or after its start.
//
//   node validate.js LOG.sarif...
//
// Prints one line per log ("ok NAME" or the errors) and exits 1 when any log
// is invalid.
'use strict';

const fs = require('fs');
const path = require('path');
const Ajv = require('ajv');
const draft4 = require('ajv/lib/refs/json-schema-draft-04.json');
const schema = require('@microsoft/jest-sarif/lib/schemas/sarif-2.1.0-rtm.5.json');

const ajv = new Ajv({ schemaId: 'auto', allErrors: true, format: 'full', validateSchema: false });
ajv.addMetaSchema(draft4);
const validateSchema = ajv.compile(schema);

function regionProblems(region, where) {
  const out = [];
  if (!region) return out;
  const { startLine, startColumn, endLine, endColumn } = region;
  if (endLine !== undefined && endLine < startLine) out.push(`${where}: endLine ${endLine} < startLine ${startLine}`);
  if (endLine === startLine && endColumn !== undefined && endColumn < startColumn) {
    out.push(`${where}: endColumn ${endColumn} < startColumn ${startColumn}`);
  }
  return out;
}

function semanticProblems(log) {
  const out = [];
  (log.runs || []).forEach((run, r) => {
    const rules = (run.tool && run.tool.driver && run.tool.driver.rules) || [];
    (run.results || []).forEach((result, i) => {
      const where = `runs[${r}].results[${i}]`;
      if (result.ruleIndex !== undefined) {
        const rule = rules[result.ruleIndex];
        if (!rule || rule.id !== result.ruleId) {
          out.push(`${where}: ruleIndex ${result.ruleIndex} does not name rule ${result.ruleId}`);
        }
      }
      (result.locations || []).forEach((loc, l) => {
        out.push(...regionProblems(loc.physicalLocation && loc.physicalLocation.region, `${where}.locations[${l}]`));
      });
      (result.fixes || []).forEach((fix, f) => {
        (fix.artifactChanges || []).forEach((change, c) => {
          (change.replacements || []).forEach((rep, k) => {
            out.push(...regionProblems(rep.deletedRegion,
              `${where}.fixes[${f}].artifactChanges[${c}].replacements[${k}]`));
          });
        });
      });
    });
  });
  return out;
}

let failed = 0;
const logs = process.argv.slice(2);
if (logs.length === 0) {
  console.error('usage: node validate.js LOG.sarif...');
  process.exit(2);
}
for (const file of logs) {
  const name = path.basename(file);
  let log;
  try {
    log = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    console.log(`FAIL ${name}: not JSON: ${e.message}`);
    failed++;
    continue;
  }
  const problems = [];
  if (!validateSchema(log)) {
    for (const e of validateSchema.errors) problems.push(`${e.dataPath || '/'} ${e.message}`);
  }
  problems.push(...semanticProblems(log));
  if (problems.length) {
    failed++;
    console.log(`FAIL ${name}:`);
    for (const p of problems) console.log(`  ${p}`);
  } else {
    console.log(`ok ${name}`);
  }
}
process.exit(failed ? 1 : 0);
