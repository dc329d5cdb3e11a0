#!/usr/bin/env node
// Draws the app icon variants from their SVG sources in desktop/icons/src: a PNG of every variant at
// each size a Linux desktop asks for (desktop/icons/png/NAME-SIZE.png, embedded in the program), and
// a copy of each source for the settings' icon picker (web/public/app-icons/NAME.svg).
//
// Run it after changing a source and check the results in:  node desktop/icons/make_icons.mjs
// It renders with Debian's Chromium through the pages' playwright-core (no other tool needed).
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const require = createRequire(join(repo, 'web', 'package.json'));
const { chromium } = require('playwright-core');

// The freedesktop hicolor sizes; the program also takes its window and tray icons from these.
export const sizes = [16, 22, 24, 32, 48, 64, 128, 256];

const sources = join(here, 'src');
const pngs = join(here, 'png');
const picker = join(repo, 'web', 'public', 'app-icons');
mkdirSync(pngs, { recursive: true });
mkdirSync(picker, { recursive: true });

const profile = mkdtempSync(join(tmpdir(), 'vorsel-icons-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  for (const file of readdirSync(sources).filter((f) => f.endsWith('.svg')).sort()) {
    const name = basename(file, '.svg');
    const svg = readFileSync(join(sources, file));
    const url = `data:image/svg+xml;base64,${svg.toString('base64')}`;
    for (const size of sizes) {
      await page.setViewportSize({ width: size, height: size });
      await page.setContent(
        `<html><body style="margin:0;background:transparent"><img src="${url}" width="${size}" height="${size}" style="display:block"></body></html>`,
      );
      await page.locator('img').evaluate((img) => img.decode());
      const png = await page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width: size, height: size } });
      writeFileSync(join(pngs, `${name}-${size}.png`), png);
    }
    copyFileSync(join(sources, file), join(picker, file));
    console.log(`${name}: ${sizes.join(', ')}`);
  }
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
