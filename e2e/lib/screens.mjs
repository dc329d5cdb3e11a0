// Screenshots of the screens, kept for people to look at: $VORSEL_SCREENSHOTS or build/e2e-screenshots.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { build } from './vorsel.mjs';

export const screenshotDir = process.env.VORSEL_SCREENSHOTS ?? join(build, 'e2e-screenshots');

export async function shoot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  // Let transitions settle so the picture shows the screen at rest.
  await page.waitForTimeout(250);
  await page.screenshot({ path });
  return path;
}
