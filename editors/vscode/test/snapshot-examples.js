// Snapshot tests of the grammars over the project's example stories: every
// .pvd and .aspects file under examples/ is tokenized and compared with its
// snapshot under test/snapshots/ (same relative path, ".snap" appended).
// `node test/snapshot-examples.js --update` writes the snapshots anew.
// @ts-check
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const extensionDir = path.resolve(__dirname, '..');
const examplesDir = path.resolve(extensionDir, '..', '..', 'examples');
const snapshotsDir = path.join(__dirname, 'snapshots');
const update = process.argv.includes('--update');

/** @param {string} dir @returns {string[]} paths relative to dir, sorted */
function storyFiles(dir) {
  const found = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      for (const inner of storyFiles(full)) found.push(path.join(entry.name, inner));
    } else if (entry.isFile() && /\.(pvd|aspects)$/.test(entry.name)) {
      found.push(entry.name);
    }
  }
  return found.sort();
}

/** @param {string} dir @returns {string[]} snapshot paths relative to dir */
function snapshotFiles(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs
    .readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && entry.name.endsWith('.snap'))
    .map((entry) => path.relative(dir, path.join(entry.parentPath ?? entry.path, entry.name)))
    .sort();
}

const stories = storyFiles(examplesDir);
if (stories.length === 0) {
  console.error(`no story files under ${examplesDir}`);
  process.exit(1);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'plotweave-snapshots-'));
try {
  const missing = [];
  for (const story of stories) {
    fs.mkdirSync(path.dirname(path.join(work, story)), { recursive: true });
    fs.copyFileSync(path.join(examplesDir, story), path.join(work, story));
    const snapshot = path.join(snapshotsDir, story + '.snap');
    if (fs.existsSync(snapshot)) {
      fs.copyFileSync(snapshot, path.join(work, story + '.snap'));
    } else {
      missing.push(story + '.snap');
    }
  }
  const expected = new Set(stories.map((story) => story + '.snap'));
  const stale = snapshotFiles(snapshotsDir).filter((snapshot) => !expected.has(snapshot));

  if (!update && (missing.length > 0 || stale.length > 0)) {
    for (const snapshot of missing) console.error(`missing snapshot: test/snapshots/${snapshot}`);
    for (const snapshot of stale) console.error(`snapshot of no example: test/snapshots/${snapshot}`);
    console.error('run `npm run snapshots:update` and review the new snapshots');
    process.exit(1);
  }

  const tool = require.resolve('vscode-tmgrammar-test/dist/snapshot.js');
  const args = [tool, '--config', path.join(extensionDir, 'package.json')];
  if (update) args.push('--updateSnapshot');
  args.push(...stories.map((story) => path.join(work, story)));
  const run = spawnSync(process.execPath, args, { stdio: 'inherit' });
  if (run.status !== 0) {
    console.error(
      'the highlighting of examples/ differs from its snapshots: if the change to examples/ or to the ' +
        'grammars is meant, run `npm run snapshots:update` in editors/vscode and review the diff of test/snapshots/',
    );
    process.exit(1);
  }

  if (update) {
    fs.rmSync(snapshotsDir, { recursive: true, force: true });
    for (const story of stories) {
      const target = path.join(snapshotsDir, story + '.snap');
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.copyFileSync(path.join(work, story + '.snap'), target);
    }
    console.log(`wrote ${stories.length} snapshots under test/snapshots/`);
  } else {
    console.log(`${stories.length} passed, 0 failed`);
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
