// A protocol driver for `plotweave lsp` over its standard streams, through
// vscode-languageserver-protocol: the requests and events a Neovim 0.7 client
// does not make (code lenses, workspace symbols, references, prepareRename,
// settings changed, checking on save, files changed on disk with no word from
// the client, a file name that is not UTF-8), and bad frames on the real pipe.
//
//   node driver.mjs PLOTWEAVE_BINARY
import { spawn } from 'node:child_process';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { pathToFileURL } from 'node:url';
import * as rpc from 'vscode-languageserver-protocol/node.js';

const binary = process.argv[2];
let failures = 0;
function check(condition, what) {
  console.log(`${condition ? 'ok' : 'FAILED'}: ${what}`);
  if (!condition) failures += 1;
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The story, in a fresh folder: an aspect file, two files, an editor's lock
// file (a link to nothing) that must not break anything.
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'plotweave-lsp-'));
fs.writeFileSync(path.join(root, 'story.aspects'), 'door: closed\nlamp: off\n');
fs.writeFileSync(path.join(root, 'hall.pvd'),
  '# open the door\ndoor: closed > open\n\n# light the lamp\nlamp: off > on & door: open\n\n' +
  '# close the door\ndoor: open > closed\n');
fs.mkdirSync(path.join(root, 'cellar'));
fs.writeFileSync(path.join(root, 'cellar', 'stairs.pvd'), '# go down\nlamp: on & door: open\n');
fs.symlinkSync(path.join(root, 'nowhere'), path.join(root, '.#hall.pvd'));
const uri = (file) => pathToFileURL(path.join(root, file)).href;

// Bad frames on the real pipe: each answered, and the server goes on.
async function rawFrames() {
  const child = spawn(binary, ['lsp'], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = Buffer.alloc(0);
  child.stdout.on('data', (data) => { out = Buffer.concat([out, data]); });
  const body = (message) => {
    const text = JSON.stringify(message);
    return `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
  };
  child.stdin.write('Content-Length: many\r\n\r\n');
  child.stdin.write('Content-Length: 9\r\n\r\n{"bad": }');
  child.stdin.write(body({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: {} } }));
  child.stdin.write(body({ jsonrpc: '2.0', id: 2, method: 'shutdown' }));
  child.stdin.write(body({ jsonrpc: '2.0', method: 'exit' }));
  const status = await new Promise((resolve) => child.on('exit', resolve));
  const messages = [];
  let text = out.toString('utf8');
  for (;;) {
    const match = /^Content-Length: (\d+)\r\n\r\n/.exec(text);
    if (!match) break;
    const start = match[0].length;
    messages.push(JSON.parse(text.slice(start, start + Number(match[1]))));
    text = text.slice(start + Number(match[1]));
  }
  check(messages.length === 4, `four answers to four requests and two bad frames (${messages.length})`);
  check(messages[0]?.error?.code === -32700 && messages[1]?.error?.code === -32700,
    'a bad header and bad JSON are parse errors');
  check(messages[2]?.result?.capabilities?.hoverProvider === true, 'then initialize is answered');
  check(status === 0, `shutdown then exit ends with status 0 (${status})`);
}

async function session() {
  const child = spawn(binary, ['lsp', '--stdio'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = rpc.createProtocolConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  const diagnostics = new Map();
  connection.onNotification('textDocument/publishDiagnostics', (params) => {
    diagnostics.set(params.uri, params.diagnostics);
  });
  connection.listen();
  const waitFor = async (what, condition, ms = 5000) => {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(20)) {
      if (condition()) return true;
    }
    console.log(`  (gave up waiting for ${what})`);
    return false;
  };

  const init = await connection.sendRequest('initialize', {
    processId: process.pid, rootUri: null, capabilities: {},
    workspaceFolders: [{ uri: pathToFileURL(root).href, name: 'story' }],
    initializationOptions: { plotweave: { debounce: 10 } },
  });
  check(init.capabilities.codeLensProvider !== undefined, 'the server offers code lenses');
  connection.sendNotification('initialized', {});
  const hall = fs.readFileSync(path.join(root, 'hall.pvd'), 'utf8');
  connection.sendNotification('textDocument/didOpen',
    { textDocument: { uri: uri('hall.pvd'), languageId: 'plotweave', version: 1, text: hall } });

  const lenses = await connection.sendRequest('textDocument/codeLens', { textDocument: { uri: uri('hall.pvd') } });
  check(lenses.length === 3 && lenses[0].command.title === '1 way \u00B7 possible at the start',
    `a code lens on each header: ${lenses.map((l) => l.command.title).join(' | ')}`);
  check(![...diagnostics.values()].some((list) => list.some((d) => d.severity === 1)),
    'the lock file breaks nothing');

  const symbols = await connection.sendRequest('workspace/symbol', { query: 'go' });
  check(symbols.length === 1 && symbols[0].name === 'cellar \u25B6 stairs \u25B6 go down' &&
    symbols[0].location.uri === uri('cellar/stairs.pvd'), 'workspace symbols name events in full');

  const references = await connection.sendRequest('textDocument/references', {
    textDocument: { uri: uri('hall.pvd') }, position: { line: 1, character: 1 },
    context: { includeDeclaration: false },
  });
  check(references.length === 4, `every other mention of door (${references.length})`);

  const prepared = await connection.sendRequest('textDocument/prepareRename',
    { textDocument: { uri: uri('hall.pvd') }, position: { line: 4, character: 2 } });
  check(prepared?.placeholder === 'lamp' && prepared.range.start.character === 0 &&
    prepared.range.end.character === 4, 'prepareRename gives the name and its range');

  // A file changed on disk, with no word from the client, is noticed.
  const added = path.join(root, 'cellar', 'vault.pvd');
  fs.writeFileSync(added, '# slam the door\ndoor: open > clo;sed!\n');
  check(await waitFor('the new file', () => (diagnostics.get(uri('cellar/vault.pvd')) ?? []).length === 1),
    'a broken file written to disk is reported');
  fs.writeFileSync(added, '# slam the door\ndoor: open > closed\n');
  check(await waitFor('its fix', () => diagnostics.get(uri('cellar/vault.pvd'))?.length === 0),
    'its fix on disk clears it');

  // A second folder, whose name is not UTF-8, added while the server runs:
  // its paths travel percent-encoded, byte for byte.
  const odd = Buffer.concat([Buffer.from(root + '/st'), Buffer.from([0xff]), Buffer.from('ry')]);
  fs.mkdirSync(odd);
  fs.writeFileSync(Buffer.concat([odd, Buffer.from('/a.pvd')]), '# a\nodd: a!\n');
  const oddUri = pathToFileURL(root).href + '/st%FFry';
  connection.sendNotification('workspace/didChangeWorkspaceFolders',
    { event: { added: [{ uri: oddUri, name: 'odd' }], removed: [] } });
  check(await waitFor('the odd folder', () => (diagnostics.get(oddUri + '/a.pvd') ?? []).length === 1),
    'a story in a folder whose name is not UTF-8 is checked under its percent-encoded URI');
  connection.sendNotification('workspace/didChangeWorkspaceFolders',
    { event: { added: [], removed: [{ uri: oddUri, name: 'odd' }] } });
  check(await waitFor('the odd folder gone', () => diagnostics.get(oddUri + '/a.pvd')?.length === 0),
    'a folder removed has its diagnostics withdrawn');

  // Checking on save only, from a changed setting.
  connection.sendNotification('workspace/didChangeConfiguration', { settings: { plotweave: { check: 'onSave' } } });
  connection.sendNotification('textDocument/didChange', {
    textDocument: { uri: uri('hall.pvd'), version: 2 },
    contentChanges: [{ text: '# open the door\ndoor: closed > op&\n' }],
  });
  await sleep(300);
  check((diagnostics.get(uri('hall.pvd')) ?? []).length === 0, 'on save: an edit alone is not checked');
  connection.sendNotification('textDocument/didSave', { textDocument: { uri: uri('hall.pvd') } });
  check(await waitFor('the save', () => (diagnostics.get(uri('hall.pvd')) ?? []).length === 1),
    'on save: the saved buffer is checked');
  const d = diagnostics.get(uri('hall.pvd'))?.[0];
  check(d?.range?.start?.line === 1 && d?.code !== undefined, `the diagnostic has its line and a code (${d?.code})`);

  // Closing the buffer goes back to the disk, where the file is fine.
  connection.sendNotification('textDocument/didClose', { textDocument: { uri: uri('hall.pvd') } });
  check(await waitFor('the close', () => diagnostics.get(uri('hall.pvd'))?.length === 0),
    'closing an unsaved buffer clears what only it had');

  await connection.sendRequest('shutdown');
  connection.sendNotification('exit');
  const status = await new Promise((resolve) => child.on('exit', resolve));
  check(status === 0, 'the session ends with status 0');
  connection.dispose();
}

try {
  await rawFrames();
  await session();
} catch (error) {
  check(false, `the driver ran through: ${error?.stack ?? error}`);
} finally {
  fs.rmSync(root, { recursive: true, force: true });
}
process.exit(failures === 0 ? 0 : 1);
