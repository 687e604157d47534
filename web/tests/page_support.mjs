// What the page's browser tests share: Debian's chromium, headless, driven through the
// DevTools protocol; a page opened with every console error, page error and failed request
// kept; the page's state as a test reads it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export async function launchBrowser() {
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'viewer-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--window-size=960,800', '--allow-file-access-from-files'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    headless: true,
    userDataDir: userData,
    args,
  });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(userData, { recursive: true, force: true });
    },
  };
}

// A new tab on `url`; what goes wrong on it lands in `problems` when that is given.
export async function openPage(browser, url, problems = null) {
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 800 });
  if (problems) {
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console: ${message.text()}`);
    });
    page.on('pageerror', (error) => problems.push(`page: ${error.message}`));
    page.on('requestfailed', (request) => problems.push(`request: ${request.url()}`));
  }
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

export const state = (page) => page.evaluate(() => ({
  frames: viewerPage.frames, runs: viewerPage.runs, exitCode: viewerPage.exitCode,
  keys: viewerPage.keys, keysTaken: viewerPage.keysTaken, firstFrameAt: viewerPage.firstFrameAt,
  passes: viewerPage.passes, passTimeMs: viewerPage.passTimeMs,
  status: document.getElementById('status').textContent,
  setting: document.getElementById('setting').textContent,
  console: document.getElementById('console').textContent,
}));

export async function until(page, predicate, what, read = state) {
  const limit = Date.now() + 20000;
  for (;;) {
    const now = await read(page);
    if (predicate(now)) return now;
    assert.ok(Date.now() < limit, `timed out waiting for ${what}: ${JSON.stringify(now)}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
