// Starts `brevix lsp` for Markdown and plain-text files and hands the
// workspace's "brevix" settings to it.
"use strict";

const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

function settings() {
  const c = vscode.workspace.getConfiguration("brevix");
  return {
    enable: c.get("enable"),
    disable: c.get("disable"),
    severity: c.get("severity"),
    thresholds: c.get("thresholds"),
    ruleDirs: c.get("ruleDirs"),
    packages: c.get("packages"),
  };
}

async function activate(context) {
  const command = vscode.workspace.getConfiguration("brevix").get("path") || "brevix";
  const server = { command, args: ["lsp"] };
  client = new LanguageClient(
    "brevix",
    "brevix",
    { run: server, debug: server },
    {
      documentSelector: [
        { scheme: "file", language: "markdown" },
        { scheme: "file", language: "plaintext" },
        { scheme: "untitled", language: "markdown" },
        { scheme: "untitled", language: "plaintext" },
      ],
      initializationOptions: settings(),
      synchronize: {
        configurationSection: "brevix",
        fileEvents: vscode.workspace.createFileSystemWatcher("**/.brevix.yaml"),
      },
    },
  );
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration((e) => {
      if (e.affectsConfiguration("brevix.path")) {
        vscode.window.showInformationMessage("brevix: reload the window to start the new brevix program.");
      }
    }),
  );
  await client.start();
}

async function deactivate() {
  if (client) await client.stop();
}

module.exports = { activate, deactivate };
