// The screenshot of docs/web.md: the projection example's run in the page.
//   node docs-screenshot.mjs QUENZARY OUT.png
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';

const [quenzary, out] = process.argv.slice(2);
const server = await startServer(quenzary);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const page = await browser.newPage({ viewport: { width: 1150, height: 760 } });
  await page.goto(`${server.url}#/module/projection`);
  await page.waitForSelector('.view[data-ready="true"]');
  await page.click('#run');
  await page.waitForSelector('#plots[data-done]', { timeout: 120000 });
  // The image of the run beside its key figures.
  await page.evaluate(() => document.querySelector('#plots .plot-heatmap:last-of-type')?.scrollIntoView());
  await page.evaluate(() => {
    const plots = [...document.querySelectorAll('#plots > *')];
    const image = plots.filter((p) => p.classList.contains('plot-heatmap')).pop();
    for (const p of plots) if (p !== image && p !== image.nextElementSibling) p.style.display = 'none';
    window.scrollTo(0, 0);
  });
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  await server.stop();
}
