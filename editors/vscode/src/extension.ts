// The extension's client side: starts `plotweave lsp` for the story files of
// the workspace, hands it the settings and restarts it when its program
// changes; and plays the story in a terminal (`plotweave play`).
import * as path from 'path';
import * as vscode from 'vscode';
import { LanguageClient, LanguageClientOptions, ServerOptions } from 'vscode-languageclient/node';

const kSection = 'plotweave';
const kLanguages = ['plotweave', 'plotweave-aspects'];

let client: LanguageClient | undefined;
let outputChannel: vscode.OutputChannel | undefined;

// The settings the server reads. It asks for them again per workspace folder
// (workspace/configuration) and hears of changes; these are the first ones.
interface ServerSettings {
  aspects: string;
  check: 'onType' | 'onSave';
  debounce: number;
  searchStates: number;
  goals: string[];
  endings: string[];
}

// The strings of a list setting; a hand-edited settings file may hold anything.
function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

function serverSettings(): ServerSettings {
  const config = vscode.workspace.getConfiguration(kSection);
  return {
    aspects: config.get<string>('aspects', ''),
    check: config.get<string>('check', 'onType') === 'onSave' ? 'onSave' : 'onType',
    debounce: config.get<number>('debounce', 25),
    searchStates: config.get<number>('searchStates', 200000),
    goals: texts(config.get<unknown>('goals', [])),
    endings: texts(config.get<unknown>('endings', [])),
  };
}

function serverProgram(): string {
  const path = vscode.workspace.getConfiguration(kSection).get<string>('path', '').trim();
  return path === '' ? 'plotweave' : path;
}

async function startClient(): Promise<void> {
  const command = serverProgram();
  const serverOptions: ServerOptions = { command, args: ['lsp'] };
  const clientOptions: LanguageClientOptions = {
    documentSelector: kLanguages.map((language) => ({ scheme: 'file', language })),
    initializationOptions: serverSettings(),
    synchronize: {
      configurationSection: kSection,
      fileEvents: vscode.workspace.createFileSystemWatcher('**/*.{pvd,aspects}'),
    },
    outputChannel,
  };
  const started = new LanguageClient('plotweave', 'plotweave', serverOptions, clientOptions);
  try {
    await started.start();
    client = started;
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    void vscode.window.showErrorMessage(
      `plotweave: the language server "${command} lsp" did not start (${reason}). ` +
        'Set "plotweave.path" to the plotweave program.',
    );
    await started.dispose().catch(() => undefined);
  }
}

async function stopClient(): Promise<void> {
  const running = client;
  client = undefined;
  if (running !== undefined) {
    await running.stop().catch(() => undefined);
  }
}

async function restartClient(): Promise<void> {
  await stopClient();
  await startClient();
}

// The story's aspect file as the server finds it: the setting (absolute, or
// relative to the workspace folder), else the folder's first *.aspects file
// by name, else the one beside the folder named as it; none when there is
// none of them.
async function aspectFile(folder: vscode.WorkspaceFolder): Promise<string | undefined> {
  const setting = vscode.workspace.getConfiguration(kSection, folder.uri).get<string>('aspects', '').trim();
  if (setting !== '') {
    return path.isAbsolute(setting) ? setting : path.join(folder.uri.fsPath, setting);
  }
  const found = await vscode.workspace.findFiles(new vscode.RelativePattern(folder, '*.aspects'));
  const inside = found.map((uri) => uri.fsPath).sort()[0];
  if (inside !== undefined) {
    return inside;
  }
  const beside = `${folder.uri.fsPath.replace(/[\\/]+$/, '')}.aspects`;
  try {
    await vscode.workspace.fs.stat(vscode.Uri.file(beside));
    return beside;
  } catch {
    return undefined;
  }
}

// A terminal running `plotweave play` on the story of the current file's
// workspace folder (the story root).
async function playStory(): Promise<void> {
  const document = vscode.window.activeTextEditor?.document;
  const folder =
    (document !== undefined ? vscode.workspace.getWorkspaceFolder(document.uri) : undefined) ??
    vscode.workspace.workspaceFolders?.[0];
  if (folder === undefined) {
    void vscode.window.showErrorMessage('plotweave: open the folder of a story to play it.');
    return;
  }
  const args = ['play', folder.uri.fsPath];
  const aspects = await aspectFile(folder);
  if (aspects !== undefined) {
    args.push(aspects);
  }
  const terminal = vscode.window.createTerminal({
    name: `plotweave play: ${folder.name}`,
    cwd: folder.uri.fsPath,
    shellPath: serverProgram(),
    shellArgs: args,
  });
  terminal.show();
}

export async function activate(context: vscode.ExtensionContext): Promise<void> {
  outputChannel = vscode.window.createOutputChannel('plotweave');
  context.subscriptions.push(
    outputChannel,
    vscode.commands.registerCommand('plotweave.restartServer', restartClient),
    vscode.commands.registerCommand('plotweave.play', playStory),
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration(`${kSection}.path`)) {
        void restartClient();
      }
    }),
  );
  await startClient();
}

export function deactivate(): Promise<void> {
  return stopClient();
}
