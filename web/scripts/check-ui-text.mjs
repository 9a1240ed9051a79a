#!/usr/bin/env node
// Finds visible texts written into the web client's sources instead of its dictionaries. It reads
// each source's syntax with the TypeScript compiler and reports, as file:line:
//   - JSX text with a letter in it, and string literals shown as JSX children (also through ?:, &&, ||, ??);
//   - string literals of the attributes a user sees or hears (aria-label, title, placeholder, alt, …);
//   - string literals handed to the kit's confirmation, alert and toast helpers (their texts);
//   - any literal with Cyrillic in it outside comments and log calls (console.*, and the connection
//     log's `logConnectionEvent`, whose lines are diagnostics written in Russian, never shown).
// The allow-list (ui-text-allow.json beside this file) is the only exception: each entry names a
// file, the exact text and the reason it stays as it is.
//
//   node scripts/check-ui-text.mjs [--root DIR] [--allow FILE]
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const HERE = dirname(fileURLToPath(import.meta.url));

// Attributes whose value a user reads or hears.
const VISIBLE_ATTRIBUTES = new Set(['aria-label', 'aria-description', 'aria-placeholder', 'aria-roledescription', 'aria-valuetext', 'title', 'placeholder', 'alt', 'label']);
// The kit's helpers that show a text: their string arguments, and the strings of an object argument.
const TEXT_HELPERS = new Set(['appConfirm', 'appAlert', 'appPrompt', 'showToast', 'pushToast', 'addToast', 'showAppToast']);
// The fields of a helper's options that it shows (not its variant, kind or id).
const TEXT_FIELD = /title|message|body|text|label|description|placeholder/i;
const LETTER = /\p{L}/u;
const CYRILLIC = /[\u0400-\u04FF]/;

/** Source files of the client: not tests, benches, stand-ins for tests, type declarations or dictionaries. */
export function sourceFiles(root) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) {
        if (name === 'locales' || name === 'testing' || name === 'node_modules') continue;
        walk(path);
      } else if (/\.(tsx?|mts)$/.test(name) && !/\.(test|bench)\.tsx?$|\.d\.ts$|StandIn\.tsx?$/.test(name)) {
        out.push(path);
      }
    }
  };
  walk(root);
  return out.sort();
}

const stringOf = (node) =>
  ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) ? node.text : ts.isTemplateExpression(node) ? [node.head.text, ...node.templateSpans.map((s) => s.literal.text)].join('…') : null;

function calleeName(call) {
  const e = call.expression;
  if (ts.isIdentifier(e)) return e.text;
  if (ts.isPropertyAccessExpression(e)) return e.name.text;
  return '';
}

const LOG_HELPERS = new Set(['logConnectionEvent']);
const isLogCall = (call) => {
  const e = call.expression;
  if (ts.isIdentifier(e)) return LOG_HELPERS.has(e.text);
  return ts.isPropertyAccessExpression(e) && ts.isIdentifier(e.expression) && e.expression.text === 'console';
};

/** The string literals an expression yields as its value (through ?:, &&, ||, ?? and parentheses). */
function yieldedStrings(node) {
  if (stringOf(node) !== null) return [node];
  if (ts.isParenthesizedExpression(node)) return yieldedStrings(node.expression);
  if (ts.isConditionalExpression(node)) return [...yieldedStrings(node.whenTrue), ...yieldedStrings(node.whenFalse)];
  if (ts.isBinaryExpression(node) && [ts.SyntaxKind.AmpersandAmpersandToken, ts.SyntaxKind.BarBarToken, ts.SyntaxKind.QuestionQuestionToken].includes(node.operatorToken.kind)) {
    return [...(node.operatorToken.kind === ts.SyntaxKind.AmpersandAmpersandToken ? [] : yieldedStrings(node.left)), ...yieldedStrings(node.right)];
  }
  return [];
}

/** Findings of one file: {file, line, kind, text}. */
export function checkSource(path, text, root) {
  const file = relative(root, path).split(sep).join('/');
  const source = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, path.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const findings = [];
  const reported = new Set();
  const add = (node, kind, value) => {
    if (reported.has(node)) return;
    reported.add(node);
    findings.push({ file, line: source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1, kind, text: value.trim() });
  };
  const visible = (node, kind) => {
    const value = stringOf(node);
    if (value !== null && LETTER.test(value)) add(node, kind, value);
  };
  const visit = (node, inLog) => {
    if (ts.isJsxText(node)) {
      if (LETTER.test(node.text)) add(node, 'JSX text', node.text.replace(/\s+/g, ' '));
    } else if (ts.isJsxExpression(node) && node.expression && (ts.isJsxElement(node.parent) || ts.isJsxFragment(node.parent))) {
      for (const s of yieldedStrings(node.expression)) visible(s, 'JSX text');
    } else if (ts.isJsxAttribute(node) && node.initializer) {
      const name = node.name.getText(source);
      if (VISIBLE_ATTRIBUTES.has(name)) {
        const init = node.initializer;
        if (ts.isStringLiteral(init)) visible(init, `${name} attribute`);
        else if (ts.isJsxExpression(init) && init.expression) for (const s of yieldedStrings(init.expression)) visible(s, `${name} attribute`);
      }
    } else if (ts.isCallExpression(node)) {
      if (isLogCall(node)) inLog = true;
      else if (TEXT_HELPERS.has(calleeName(node))) {
        for (const arg of node.arguments) {
          for (const s of yieldedStrings(arg)) visible(s, `${calleeName(node)} text`);
          if (ts.isObjectLiteralExpression(arg)) {
            for (const p of arg.properties) {
              if (ts.isPropertyAssignment(p) && TEXT_FIELD.test(p.name.getText(source))) for (const s of yieldedStrings(p.initializer)) visible(s, `${calleeName(node)} text`);
            }
          }
        }
      }
    }
    if (!inLog) {
      const value = stringOf(node);
      if (value !== null && CYRILLIC.test(value) && !ts.isImportDeclaration(node.parent)) add(node, 'Cyrillic literal', value);
    }
    ts.forEachChild(node, (child) => visit(child, inLog));
  };
  visit(source, false);
  return findings;
}

/** Findings left after the allow-list, and the allow-list's entries that no longer match anything. */
export function applyAllowList(findings, allow) {
  const used = new Set();
  const left = findings.filter((f) => {
    const i = allow.findIndex((a) => a.file === f.file && a.text === f.text);
    if (i < 0) return true;
    used.add(i);
    return false;
  });
  return { left, stale: allow.filter((_, i) => !used.has(i)) };
}

export function readAllowList(path) {
  const entries = JSON.parse(readFileSync(path, 'utf8'));
  for (const e of entries) {
    if (typeof e.file !== 'string' || typeof e.text !== 'string' || typeof e.reason !== 'string' || !e.reason.trim()) {
      throw new Error(`allow-list entry without file, text and reason: ${JSON.stringify(e)}`);
    }
  }
  return entries;
}

export function run({ root, allowPath }) {
  const findings = sourceFiles(root).flatMap((path) => checkSource(path, readFileSync(path, 'utf8'), root));
  return applyAllowList(findings, readAllowList(allowPath));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const arg = (name, fallback) => {
    const i = process.argv.indexOf(name);
    return i > 0 ? process.argv[i + 1] : fallback;
  };
  const root = arg('--root', join(HERE, '..', 'src'));
  const allowPath = arg('--allow', join(HERE, 'ui-text-allow.json'));
  const { left, stale } = run({ root, allowPath });
  for (const f of left) console.log(`${f.file}:${f.line}: ${f.kind}: ${JSON.stringify(f.text)}`);
  for (const e of stale) console.log(`allow-list entry matches nothing: ${e.file}: ${JSON.stringify(e.text)}`);
  if (left.length || stale.length) {
    console.log(`${left.length} visible text(s) outside the dictionaries, ${stale.length} stale allow-list entr${stale.length === 1 ? 'y' : 'ies'}`);
    process.exit(1);
  }
  console.log('UI texts OK: every visible text comes from the dictionaries.');
}
