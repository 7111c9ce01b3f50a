// A `quenzary serve` of its own for the browser tests and benchmarks: a
// scratch work directory, a known token, a free port; stopped by its PID.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const TOKEN = '0123456789abcdef0123456789abcdef';

export async function startServer(quenzary) {
  const dir = mkdtempSync(path.join(tmpdir(), 'quenzary-web-'));
  const child = spawn(quenzary, ['serve', '--port', '0', '--token', TOKEN, '--dir', dir], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`quenzary serve printed no address in 10 s: ${stderr}`)), 10000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /quenzary serve: (http:\/\/\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`quenzary serve ended (${code}): ${stderr}`)));
  });
  const origin = new URL(url).origin;
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const ended = new Promise((r) => child.once('exit', r));
      process.kill(child.pid, 'SIGTERM');
      const late = setTimeout(() => { if (child.exitCode === null) process.kill(child.pid, 'SIGKILL'); }, 5000);
      await ended;
      clearTimeout(late);
    }
    rmSync(dir, { recursive: true, force: true });
  };
  return { url, origin, dir, child, stop, stderr: () => stderr };
}
