// The example story's map page in a real browser: the system's Chromium,
// headless, driven by playwright-core. Every event is drawn and coloured as
// `plotweave explore --format json` says; a never-possible event says why;
// a reachable one shows its shortest path on the map; search finds events
// by name. A story whose folders and files are named to inject markup or
// script shows those names as text and runs nothing. Leaves screenshots in
// OUT_DIR as the test's artefacts.
//
//   node map.test.mjs PLOTWEAVE EXAMPLES_DIR OUT_DIR [PNG]
//
// PNG, when given, receives the screenshot of the map of every event with a
// path (the picture in the README), and PNG's name with -folders, -goal and
// -play before .png those of the first sight, the map with a goal and play. Exits 77 (skipped) when Chromium is not on PATH.
import { execFileSync } from 'node:child_process';
import { accessSync, constants, copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const [plotweave, examples, outDir, png] = process.argv.slice(2);
if (!plotweave || !examples || !outDir) {
  console.error('usage: node map.test.mjs PLOTWEAVE EXAMPLES_DIR OUT_DIR [PNG]');
  process.exit(2);
}

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

const browserPath = onPath('chromium');
if (!browserPath) {
  console.error('chromium is not on PATH: skipped');
  process.exit(77);
}

mkdirSync(outDir, { recursive: true });
const story = path.join(examples, 'harbour');
const aspects = path.join(examples, 'harbour.aspects');
const pagePath = path.resolve(outDir, 'harbour-map.html');
execFileSync(plotweave, ['map', story, aspects, '-o', pagePath]);
const explored = JSON.parse(execFileSync(plotweave, ['explore', story, aspects, '--format', 'json', '--inline-paths']));

// What colour each event must have, from the exploration alone: the marks of
// trouble first, then the verdict and its proof.
const lastStep = (p) => (p.length > 0 ? p[p.length - 1][0] : null);
function expectedCategories(exploration) {
  const stuck = new Set(exploration.stuck.examples.map((e) => lastStep(e.path)));
  const softLocks = new Set((exploration.soft_locks ? exploration.soft_locks.examples : []).map((e) => lastStep(e.path)));
  const noReturn = new Set((exploration.no_return || []).map((n) => n.step[0]));
  return exploration.events.map((event, id) => {
    if (noReturn.has(id)) return 'no-return';
    if (softLocks.has(id)) return 'soft-lock';
    if (stuck.has(id)) return 'stuck';
    // The verdict by the proof it rests on: the event's own.
    if (event.verdict === 'reachable') return event.shortest === false ? 'reachable-path' : 'reachable';
    if (event.verdict === 'never') return `never-${event.proof}`;
    return 'unknown';
  });
}

// Every event drawn once in the first view, with the colour and class of its finding.
async function checkColours(page, exploration) {
  const legend = await page.evaluate(() => window.plotweaveMap.data.legend);
  const fillOf = Object.fromEntries(legend.map((entry) => [entry.key, entry.fill]));
  const categories = expectedCategories(exploration);
  for (let id = 0; id < exploration.events.length; ++id) {
    const event = exploration.events[id];
    const node = page.locator(`#view-0 g.node[id="e${id}"]`);
    assert.equal(await node.count(), 1, `event ${id} drawn once`);
    assert.ok(await node.isVisible(), `event ${id} visible`);
    const category = categories[id];
    const drawn = await node.evaluate((g) => ({
      classes: [...g.classList],
      fill: g.querySelector('path, polygon').getAttribute('fill'),
      label: [...g.querySelectorAll('text')].map((t) => t.textContent).join(' '),
    }));
    assert.ok(drawn.classes.includes(category), `event ${id} (${event.name.join(' ▶ ')}) is ${category}, drawn ${drawn.classes}`);
    assert.equal(drawn.fill, fillOf[category], `event ${id} filled as ${category}`);
    assert.ok(event.name.join(' ▶ ').endsWith(drawn.label), `event ${id} labelled ${drawn.label}`);
  }
  return categories;
}

// The order in which a folder or file takes the colour of the events below
// it: the first category that any of them has, reachable only when all are.
const groupOrder = ['no-return', 'soft-lock', 'stuck', 'never-fixpoint', 'never-pairs', 'never-search',
  'unknown', 'reachable-path', 'reachable'];

// The folders and files of the view shown, each coloured by the events below
// it (the page's data says which those are, by file and line).
async function checkGroupColours(page, exploration, root = story) {
  const categories = expectedCategories(exploration);
  const { data, view } = await page.evaluate(() => ({
    data: window.plotweaveMap.data, view: Number(document.body.dataset.view),
  }));
  assert.equal(data.views[view].grouped, true);
  const fillOf = Object.fromEntries(data.legend.map((entry) => [entry.key, entry.fill]));
  const pathOf = (id) => {
    const names = [];
    for (let at = Number(id); at !== 0; at = data.groups[at].parent) names.unshift(data.groups[at].name);
    return names.join('/');
  };
  const nodes = await page.locator(`#view-${view} g.node[id^="n"]`).evaluateAll((gs) =>
    gs.map((g) => ({ id: g.id.slice(1), fill: g.querySelector('path, polygon').getAttribute('fill') })));
  assert.ok(nodes.length >= 2, 'folders and files drawn');
  const events = exploration.events.map((e, id) => ({ id, file: e.file }));
  let coloured = 0;
  for (const node of nodes) {
    const below = events.filter((e) => e.file.startsWith(path.join(root, pathOf(node.id)) + (data.groups[node.id].name.endsWith('.pvd') ? '' : '/')));
    assert.equal(below.length, data.groups[node.id].events, `the events below ${pathOf(node.id)}`);
    const worst = groupOrder.find((c) => below.some((e) => categories[e.id] === c));
    assert.equal(node.fill, fillOf[worst], `${pathOf(node.id)} coloured as ${worst}`);
    if (worst !== 'unknown') ++coloured;
  }
  assert.ok(coloured > 0, 'the folders and files carry what exploring found');
}

// The first sight of a page: the kind of view it says it shows, and every
// label on the screen at least 9 pixels high.
async function checkFirstSight(page, kind) {
  assert.equal(await page.locator('#view-kind').getAttribute('data-kind'), kind);
  assert.ok((await page.locator('#view-kind').textContent()).length > 0, 'the page says which view it shows');
  const labels = await page.evaluate(() => {
    const view = document.getElementById('view-' + document.body.dataset.view);
    const area = document.getElementById('map').getBoundingClientRect();
    return [...view.querySelectorAll('g.node text')].flatMap((t) => {
      const r = t.getBoundingClientRect();
      const seen = r.right > area.left && r.left < area.right && r.bottom > area.top && r.top < area.bottom;
      return seen ? [parseFloat(t.getAttribute('font-size')) * t.getScreenCTM().a] : [];
    });
  });
  assert.ok(labels.length >= 3, `labels on the screen: ${labels.length}`);
  assert.ok(Math.min(...labels) >= 9, `every label on the screen readable: the smallest ${Math.min(...labels)} px`);
}

const conditionText = (aspect, value) => {
  const a = explored.aspects[aspect];
  return `${a.name}: ${a.values[value]}`;
};

const browser = await chromium.launch({
  executablePath: browserPath,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu'],
});
let failed = false;
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const requests = [];
  page.on('request', (request) => {
    if (!request.url().startsWith('file:')) requests.push(request.url());
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto('file://' + pagePath);
  await page.waitForSelector('body[data-ready="1"]');
  // The map of every event is too wide to be read whole in this window: the
  // page opens with the folders and files, coloured, and says so.
  await checkFirstSight(page, 'folders');
  await checkGroupColours(page, explored);
  await page.screenshot({ path: path.join(outDir, 'map-first-sight.png') });
  // Every event, zoomed in to be read around the start; Fit shows them all.
  await page.click('#other-view');
  await checkFirstSight(page, 'events');
  assert.match(await page.locator('#view-kind').textContent(), /zoomed in/);
  await page.click('#fit');
  await checkColours(page, explored);

  // A never-possible event says which condition blocks it.
  const neverId = explored.events.findIndex((e) => e.verdict === 'never' && e.alternatives.some((a) => a.proof === 'fixpoint'));
  assert.ok(neverId >= 0, 'the example has a never-possible event');
  await page.locator(`#view-0 g.node[id="e${neverId}"]`).click();
  const why = await page.locator('#details .why li').allTextContents();
  const blocked = explored.events[neverId].alternatives.flatMap((a) => a.blocked_by || []);
  assert.ok(blocked.length > 0);
  for (const [aspect, value] of blocked) {
    assert.ok(why.some((line) => line.includes(`needs ${conditionText(aspect, value)}`)),
      `the why of event ${neverId} names ${conditionText(aspect, value)}: ${why}`);
  }
  assert.match(await page.locator('#details .place').textContent(), new RegExp(`:${explored.events[neverId].line}$`));

  // A reachable event: its shortest path highlighted step by step.
  let reachableId = -1;
  explored.events.forEach((e, id) => {
    if (e.verdict === 'reachable' && (reachableId < 0 || e.path.length > explored.events[reachableId].path.length)) reachableId = id;
  });
  const steps = explored.events[reachableId].path;
  assert.ok(steps.length >= 2, 'a reachable event several steps deep');
  await page.locator(`#view-0 g.node[id="e${reachableId}"]`).click();
  for (const [step] of steps) {
    assert.ok(await page.locator(`#view-0 g.node[id="e${step}"]`).evaluate((g) => g.classList.contains('on-path')),
      `step ${step} of the path to ${reachableId} highlighted`);
  }
  assert.ok(await page.locator(`#view-0 g.node[id="e${reachableId}"]`).evaluate((g) => g.classList.contains('selected')));
  assert.equal(await page.locator('#details [data-code="path"] ol.steps li').count(), steps.length);
  const highlightedArrows = await page.locator('#view-0 g.edge.on-path').count();
  assert.ok(highlightedArrows >= 1, 'arrows along the path highlighted');
  await page.screenshot({ path: path.join(outDir, 'map-path.png') });

  // Search by name.
  const query = 'lantern';
  const expected = explored.events.filter((e) => e.name.join(' ▶ ').toLowerCase().includes(query)).length;
  await page.fill('#search', query);
  assert.equal(await page.locator('#results button').count(), expected, `search for ${query}`);
  assert.equal(await page.locator('#view-0 g.node.match').count(), expected);
  await page.press('#search', 'Enter');
  assert.ok((await page.locator('#details h2').textContent()).toLowerCase().includes(query));

  // Zoom changes the view box; nothing was fetched from the network; no errors.
  const before = await page.locator('#view-0 svg').getAttribute('viewBox');
  await page.click('#zoom-in');
  assert.notEqual(await page.locator('#view-0 svg').getAttribute('viewBox'), before);
  await page.click('#fit');
  assert.deepEqual(requests, [], 'the page fetched nothing');
  assert.deepEqual(errors, [], 'the page raised no errors');

  // Found by name in the map of every event zoomed in to be read: the event
  // is brought into sight, with its path.
  await page.goto('file://' + pagePath);
  await page.waitForSelector('body[data-ready="1"]');
  await page.click('#other-view');
  await selectByName(page, explored.events[reachableId].name);
  assert.ok((await nodesOnScreen(page, 0)).find((n) => n.id === `e${reachableId}`).shown, 'the event found is in sight');
  const screenshot = path.join(outDir, 'map.png');
  await page.screenshot({ path: screenshot });
  if (png) {
    copyFileSync(screenshot, png);
    copyFileSync(path.join(outDir, 'map-first-sight.png'), png.replace(/\.png$/, '-folders.png'));
  }
  console.log(`map page checked: ${explored.events.length} events; screenshot ${screenshot}`);

  await goals(browser);
  if (png) copyFileSync(path.join(outDir, 'map-goal.png'), png.replace(/\.png$/, '-goal.png'));
  console.log('soft locks and points of no return coloured as explore finds them');

  await firstSight(browser);
  console.log('a story of 63 events opens readably: as folders and files, or zoomed in when it is one file');

  await playMode(browser);
  console.log('play mode: the events that apply marked, steps taken by clicks, values and path as explore has them');
  if (png) copyFileSync(path.join(outDir, 'map-play.png'), png.replace(/\.png$/, '-play.png'));

  await drillDown(browser);
  console.log('a folder or file opens its own map in place of the story\'s, and Back returns');

  await hostileNames(browser);
  console.log('hostile names shown as text');

  await searchLegend(browser);
  console.log('the legend says which search ran when none stored states');
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);

// With a goal: the point of no return and the step into a soft lock coloured
// as `plotweave explore` finds them with the same goal, the legend naming the
// tier, and the click panel the path to where the story is lost.
async function goals(browser) {
  const goal = 'map: found & cargo: ashore';
  const goalPage = path.resolve(outDir, 'harbour-goal-map.html');
  execFileSync(plotweave, ['map', '--goal', goal, story, aspects, '-o', goalPage]);
  const exploration = JSON.parse(execFileSync(plotweave, ['explore', '--goal', goal, story, aspects, '--format', 'json', '--inline-paths']));
  assert.ok(exploration.no_return.length > 0 && exploration.soft_locks.count > 0, 'the goal can be lost');
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto('file://' + goalPage);
  await page.waitForSelector('body[data-ready="1"]');
  await checkGroupColours(page, exploration);
  await page.click('#other-view');
  await page.click('#fit');
  const categories = await checkColours(page, exploration);
  assert.ok(categories.includes('no-return') && categories.includes('soft-lock'), `both marks drawn: ${categories}`);
  const legend = await page.locator('#legend li').allTextContents();
  for (const words of ['point of no return', 'soft lock']) {
    assert.ok(legend.some((line) => line.includes(words) && line.includes('found by the complete search')),
      `the legend names ${words} with its tier: ${legend}`);
  }

  // The point of no return: the losing way, with the path to where taking it loses the story.
  const point = exploration.no_return[0];
  await page.locator(`#view-0 g.node[id="e${point.step[0]}"]`).click();
  assert.match(await page.locator('#details .verdict').textContent(), /point of no return/);
  const noReturn = page.locator('#details [data-code="point-of-no-return"]').first();
  assert.match(await noReturn.locator('.message').textContent(), /can lose the story/);
  const losing = await noReturn.locator('ol.steps li').allTextContents();
  if (point.path.length === 0) {
    assert.match(await noReturn.textContent(), /none, at the start/);
  } else {
    assert.equal(losing.length, point.path.length);
    // A step names its way by what decides it, as the text report does.
    const report = execFileSync(plotweave, ['explore', '--goal', goal, story, aspects]).toString().split('\n');
    point.path.forEach(([event, way], i) => {
      const name = exploration.events[event].name.join(' ▶ ');
      assert.ok(losing[i].startsWith(name), `step ${i} of the losing path: ${losing[i]}`);
      if (exploration.events[event].alternatives.length > 1) {
        assert.ok(report.includes(`    ${losing[i]}`), `step ${i} as the report names it: ${losing[i]}`);
      } else {
        assert.equal(losing[i], name);
      }
    });
  }

  // A step into a soft lock: the path into the shallowest one, ending with the event itself.
  const softId = categories.indexOf('soft-lock');
  await page.locator(`#view-0 g.node[id="e${softId}"]`).click();
  assert.match(await page.locator('#details .verdict').textContent(), /soft lock/);
  const into = await page.locator('#details [data-code="soft-lock"]').first().locator('ol.steps li').allTextContents();
  const example = exploration.soft_locks.examples.find((e) => lastStep(e.path) === softId);
  assert.equal(into.length, example.path.length, `the shallowest soft lock it leads into: ${into}`);
  assert.ok(into[into.length - 1].startsWith(exploration.events[softId].name.join(' ▶ ')), `${into}`);
  // The picture: the point of no return found by name in the map of every event.
  await page.goto('file://' + goalPage);
  await page.waitForSelector('body[data-ready="1"]');
  await page.click('#other-view');
  await selectByName(page, exploration.events[point.step[0]].name);
  assert.deepEqual(errors, []);
  await page.screenshot({ path: path.join(outDir, 'map-goal.png') });
  await page.close();
}

// Types an event's whole name into the search field and takes the first result.
async function selectByName(page, name) {
  await page.fill('#search', name.join(' ▶ '));
  await page.press('#search', 'Enter');
  assert.equal(await page.locator('#details h2').textContent(), name.join(' ▶ '));
  await page.fill('#search', '');
}

// A story of 63 events in 7 folders of 3 files: at the start a choice of 21
// routes, each of three steps, the second of each loading what the third of
// every route unloads: 21 events side by side at the top, and a curtain of
// arrows below them. Written as a tree, or as one file.
function writeWideStory(root, oneFile) {
  const places = ['camp', 'forest', 'river', 'cave', 'ridge', 'village', 'coast'];
  const tasks = ['water', 'wood', 'food'];
  const files = new Map();
  for (let t = 0; t < 21; ++t) {
    const place = places[Math.floor(t / 3)];
    const task = tasks[t % 3];
    const file = oneFile ? 'story.pvd' : path.join(place, `${task}.pvd`);
    const route = `${task} at the ${place}`;
    const text = `# look for ${route}\nroute: > ${route}\n\n` +
      `# gather ${route}\nroute: ${route}\nload: > half\n\n` +
      `# bring back ${route}\nroute: ${route}\nload: half > full\n\n`;
    files.set(file, (files.get(file) || '') + text);
  }
  for (const [file, text] of files) {
    mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    writeFileSync(path.join(root, file), text);
  }
}

// Labels readable at the first sight, without any option: the wide story's
// map of every event cannot be read whole, so a tree opens with its folders
// and files, coloured as exploring found, and one file with the events
// around the start, at a readable size; the page says which. The example's
// hostile-free small stories open whole (checked by the other sections).
async function firstSight(browser) {
  const root = mkdtempSync(path.join(os.tmpdir(), 'plotweave-wide-'));
  try {
    for (const oneFile of [false, true]) {
      const wide = path.join(root, oneFile ? 'one' : 'tree');
      writeWideStory(wide, oneFile);
      const pagePath = path.join(root, `${oneFile ? 'one' : 'tree'}.html`);
      execFileSync(plotweave, ['map', wide, '-o', pagePath]);
      const exploration = JSON.parse(execFileSync(plotweave, ['explore', wide, '--format', 'json', '--inline-paths']));
      assert.equal(exploration.events.length, 63);
      const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
      const errors = [];
      page.on('pageerror', (error) => errors.push(String(error)));
      await page.goto('file://' + pagePath);
      await page.waitForSelector('body[data-ready="1"]');
      if (oneFile) {
        await checkFirstSight(page, 'events');
        assert.match(await page.locator('#view-kind').textContent(), /zoomed in/);
        assert.equal(await page.locator('#other-view').isVisible(), false, 'no map of folders to switch to');
        assert.ok((await nodesOnScreen(page, 0)).some((n) => n.id === 'start' && n.shown), 'the start in sight');
      } else {
        await checkFirstSight(page, 'folders');
        await checkGroupColours(page, exploration, wide);
        await page.screenshot({ path: path.join(outDir, 'wide-first-sight.png') });
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

// Play: from the start the events that apply are marked (exactly those that
// explore finds at the start); the steps of a path into a soft lock, taken by
// clicks, give the values explore gives for that state, and the path in the
// form explore prints; Back one step and Restart undo; where no event changes
// anything the page says play has ended.
async function playMode(browser) {
  const goal = 'map: found & cargo: ashore';
  const goalPage = path.resolve(outDir, 'harbour-goal-map.html');
  const exploration = JSON.parse(execFileSync(plotweave, ['explore', '--goal', goal, story, aspects, '--format', 'json', '--inline-paths']));
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto('file://' + goalPage);
  await page.waitForSelector('body[data-ready="1"]');
  await page.click('#play');
  assert.ok(await page.locator('#play-panel').isVisible());
  assert.equal(await page.locator('body').getAttribute('data-view'), '0', 'every event shown to play on');
  await page.click('#fit');
  const applying = async () => (await page.locator('#view-0 g.node.applies').evaluateAll((gs) => gs.map((g) => g.id))).sort();
  const atStart = exploration.events.flatMap((e, id) => (e.verdict === 'reachable' && e.path.length === 0 ? [`e${id}`] : [])).sort();
  assert.deepEqual(await applying(), atStart, 'the events that apply at the start');
  assert.equal(await page.locator('#play-values').textContent(), 'every aspect at its default');

  const example = exploration.soft_locks.examples.find((e) => e.path.length >= 2);
  for (const [event] of example.path) {
    assert.ok((await applying()).includes(`e${event}`), `event ${event} applies when it is taken`);
    await page.locator(`#view-0 g.node[id="e${event}"]`).click();
  }
  const valueText = (values) => values.map(([a, v]) => `${exploration.aspects[a].name}: ${exploration.aspects[a].values[v]}`).join(', ');
  assert.equal(await page.locator('#play-values').textContent(), valueText(example.values));
  assert.equal(await page.locator('#play-path').inputValue(), JSON.stringify(example.path));
  assert.equal(await page.locator('#play-steps li').count(), example.path.length);
  await page.screenshot({ path: path.join(outDir, 'map-play.png') });

  // An event that does not apply is not taken.
  const notApplying = exploration.events.findIndex((e) => e.verdict === 'never');
  await page.locator(`#view-0 g.node[id="e${notApplying}"]`).click();
  assert.equal(await page.locator('#play-steps li').count(), example.path.length);
  assert.match(await page.locator('#details .play-refused').textContent(), /does not apply/);

  await page.click('#play-back');
  assert.equal(await page.locator('#play-steps li').count(), example.path.length - 1);
  assert.ok((await applying()).includes(`e${example.path[example.path.length - 1][0]}`), 'the last step applies again');
  await page.click('#play-restart');
  assert.deepEqual(await applying(), atStart);
  assert.equal(await page.locator('#play-path').inputValue(), '[]');
  await page.click('#play');
  assert.equal(await page.locator('#play-panel').isVisible(), false);
  assert.equal(await page.locator('g.node.applies').count(), 0, 'no marks once play ends');
  assert.deepEqual(errors, []);
  await page.close();

  // Play ends where nothing changes anything: the stuck states of a story of routes.
  const root = mkdtempSync(path.join(os.tmpdir(), 'plotweave-play-'));
  try {
    const routes = path.join(root, 'routes');
    writeWideStory(routes, true);
    const routesPage = path.join(root, 'routes.html');
    execFileSync(plotweave, ['map', routes, '-o', routesPage]);
    const routesExploration = JSON.parse(execFileSync(plotweave, ['explore', routes, '--format', 'json', '--inline-paths']));
    const stuck = routesExploration.stuck.examples[0];
    const routesTab = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await routesTab.goto('file://' + routesPage);
    await routesTab.waitForSelector('body[data-ready="1"]');
    await routesTab.click('#play');
    await routesTab.click('#fit');
    assert.equal(await routesTab.locator('#play-end').isVisible(), false);
    for (const [event] of stuck.path) await routesTab.locator(`#view-0 g.node[id="e${event}"]`).click();
    assert.ok(await routesTab.locator('#play-end').isVisible(), 'the end of play said');
    assert.equal(await routesTab.locator('#play-values').textContent(),
      stuck.values.map(([a, v]) => `${routesExploration.aspects[a].name}: ${routesExploration.aspects[a].values[v]}`).join(', '));
    await routesTab.close();
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

// What a view puts on the screen: for each of its nodes, whether the node lies
// inside the map's area and is the element found at its centre, so that a
// view laid out below another, or under it, counts as not shown.
async function nodesOnScreen(page, view) {
  return page.evaluate((view) => {
    const area = document.getElementById('map').getBoundingClientRect();
    return [...document.querySelectorAll(`#view-${view} g.node`)].map((node) => {
      const r = node.getBoundingClientRect();
      const inside = r.width > 0 && r.left >= area.left - 1 && r.right <= area.right + 1 &&
        r.top >= area.top - 1 && r.bottom <= area.bottom + 1;
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return { id: node.id, shown: inside && hit !== null && node.contains(hit) };
    });
  }, view);
}

async function assertShown(page, view, what) {
  const nodes = await nodesOnScreen(page, view);
  assert.ok(nodes.length > 0, `${what}: view ${view} has nodes`);
  const hidden = nodes.filter((n) => !n.shown).map((n) => n.id);
  assert.deepEqual(hidden, [], `${what}: every node of view ${view} on the screen`);
}

// A map of folders and files: clicking a file's node puts that file's map on
// the screen in place of the story's (not below it), the header names the
// file, and Back brings the story's map back.
async function drillDown(browser) {
  const pagePath = path.resolve(outDir, 'harbour-folders-map.html');
  execFileSync(plotweave, ['map', '--max-events', '4', story, aspects, '-o', pagePath]);
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto('file://' + pagePath);
  await page.waitForSelector('body[data-ready="1"]');
  const data = await page.evaluate(() => window.plotweaveMap.data);
  assert.equal(data.views[0].grouped, true, 'the story shown as folders and files');
  await assertShown(page, 0, 'the story\'s map');
  // Explored as explore explores it, however few events a map may draw.
  await checkGroupColours(page, explored);
  const [groupId, group] = Object.entries(data.groups).find(([, g]) => g.view > 0 && g.name.endsWith('.pvd'));
  await page.locator(`#view-0 g.node[id="n${groupId}"]`).click();
  const opened = data.views[group.view];
  assert.equal(await page.locator('#place').textContent(), opened.title);
  assert.ok(await page.locator('#back').isVisible(), 'Back offered');
  assert.equal(await page.locator('#view-0').isVisible(), false, 'the story\'s map is gone');
  await assertShown(page, group.view, `the map of ${opened.title}`);
  assert.equal((await nodesOnScreen(page, group.view)).filter((n) => n.id.startsWith('e')).length, group.events,
    'every event of the file drawn');
  await page.screenshot({ path: path.join(outDir, 'map-opened.png') });
  await page.click('#back');
  await assertShown(page, 0, 'the story\'s map after Back');
  assert.equal(await page.locator(`#view-${group.view}`).isVisible(), false);
  assert.equal(await page.locator('#back').isVisible(), false, 'nothing to go back to');
  assert.deepEqual(errors, []);
  await page.close();
}

// The segments of a path shown in `locator`, split at its slashes: where each
// begins and ends on the screen. A segment that turns the text direction
// around must not carry the segments after it along, so each must begin
// after the one before it ends (to the right on the same line, or on a later line).
async function assertSegmentsInOrder(locator, what) {
  const boxes = await locator.evaluate((root) => {
    const texts = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
    // The text node and offset of character `at` of the whole text.
    function pointOf(at) {
      for (const node of texts) {
        if (at <= node.data.length) return [node, at];
        at -= node.data.length;
      }
      return [texts[texts.length - 1], texts[texts.length - 1].data.length];
    }
    const whole = root.textContent;
    const result = [];
    let start = 0;
    for (const segment of whole.split('/')) {
      const end = start + segment.length;
      if (segment.length > 0) {
        const range = document.createRange();
        range.setStart(...pointOf(start));
        range.setEnd(...pointOf(end));
        const rects = [...range.getClientRects()].filter((r) => r.width > 0);
        result.push({ segment, first: rects[0].toJSON(), last: rects[rects.length - 1].toJSON() });
      }
      start = end + 1;
    }
    return result;
  });
  assert.ok(boxes.length >= 3, `${what}: a path of several segments`);
  for (let i = 1; i < boxes.length; ++i) {
    const before = boxes[i - 1].last;
    const after = boxes[i].first;
    const sameLine = Math.abs(after.top - before.top) < 2;
    assert.ok(sameLine ? after.left >= before.right - 1 : after.top > before.top,
      `${what}: "${boxes[i].segment}" shown after "${boxes[i - 1].segment}" (${JSON.stringify(boxes)})`);
  }
}

// Folders and files named as markup, script, entities and right-to-left
// overrides: every name is text in the SVG and in the page, nothing runs,
// and an override in one segment of a path leaves the others in their order
// (the story itself lies below a folder named with one).
// The legend's line on the search, for runs that store no states: the
// directed search alone, and the fixpoint alone.
async function searchLegend(browser) {
  const root = mkdtempSync(path.join(os.tmpdir(), 'plotweave-legend-'));
  try {
    const storyFile = path.join(root, 'story.pvd');
    writeFileSync(storyFile, 'lamp: floor\n\n# pick up the lamp\nlamp: floor > held\n\n# drop it\nlamp: held > lost\n');
    const cases = [
      [['--engine', 'directed'], 'No states were stored: the directed search found paths'],
      [['--max-states', '0', '--time-limit', '0'], 'Only the fixpoint ran'],
    ];
    for (const [options, words] of cases) {
      const pagePath = path.join(root, 'legend.html');
      execFileSync(plotweave, ['map', ...options, storyFile, '-o', pagePath]);
      const page = await browser.newPage();
      await page.goto('file://' + pagePath);
      await page.waitForSelector('body[data-ready="1"]');
      const legend = await page.locator('#legend li').allTextContents();
      assert.ok(legend.some((line) => line.startsWith(words)), `${options.join(' ')}: the legend says ${words}: ${legend}`);
      await page.close();
    }
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

async function hostileNames(browser) {
  const root = mkdtempSync(path.join(os.tmpdir(), 'plotweave-hostile-'));
  const story = path.join(root, 'notes\u202E', 'story');
  // A folder "x<" holding "script>alert(1)<.pvd" makes the path
  // ".../x</script>alert(1)<.pvd" that the page shows as a file.
  const names = ['<img src=x onerror="window.injected=1">', '&lt;amp&amp;', "q'uote\"", '\u202Eevil', 'x<'];
  try {
    for (const name of names) {
      mkdirSync(path.join(story, name), { recursive: true });
      writeFileSync(path.join(story, name, `${name}.pvd`), '# an event\ndoor: closed > open\n');
    }
    writeFileSync(path.join(story, 'x<', 'script>window.injected=2<.pvd'), '# closing\ndoor: open\n');
    mkdirSync(path.join(story, 'notes\u202E', 'live.png'), { recursive: true });
    writeFileSync(path.join(story, 'notes\u202E', 'live.png', 'read me.pvd'), '# read\nbook: shut > open\n');
    const page_path = path.join(root, 'hostile.html');
    execFileSync(plotweave, ['map', story, '-o', page_path]);
    const page = await browser.newPage();
    let dialogs = 0;
    page.on('dialog', (dialog) => { dialogs += 1; dialog.dismiss(); });
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto('file://' + page_path);
    await page.waitForSelector('body[data-ready="1"]');
    assert.equal(await page.evaluate(() => window.injected), undefined, 'no injected script ran');
    assert.equal(await page.locator('img').count(), 0, 'no injected element');
    assert.equal(dialogs, 0);
    assert.deepEqual(errors, []);
    const texts = await page.locator('#view-0 svg text').allTextContents();
    for (const name of names) {
      assert.ok(texts.includes(name), `folder ${name} shown as text in the SVG`);
      assert.ok(texts.includes(`${name}.pvd`), `file ${name}.pvd shown as text in the SVG`);
    }
    const closing = await page.evaluate(() => {
      const events = window.plotweaveMap.data.events;
      return Object.keys(events).find((id) => events[id].name.includes('closing'));
    });
    await page.locator(`#view-0 g.node[id="e${closing}"]`).click();
    assert.equal(await page.locator('#details .place').textContent(),
      path.join(story, 'x<', 'script>window.injected=2<.pvd') + ':1');
    assert.equal(await page.evaluate(() => window.injected), undefined);
    // The override in one name ends with it: the words after it keep their order.
    const why = await page.locator('#details .why li').allTextContents();
    assert.ok(why.some((line) => line.includes('\u2068\u202Eevil\u2069')), `isolated: ${why}`);
    await assertSegmentsInOrder(page.locator('#details .place'), 'the event\'s file');
    await assertSegmentsInOrder(page.locator('#title'), 'the story\'s path in the title');
    assert.ok((await page.title()).includes('\u2068notes\u202E\u2069/\u2068story\u2069'),
      `the window's title isolates each segment: ${await page.title()}`);
    await page.screenshot({ path: path.join(outDir, 'hostile.png') });
    await page.close();

    // A map of folders and files: the file's own map names its path in the header.
    const grouped = path.join(root, 'hostile-grouped.html');
    execFileSync(plotweave, ['map', '--max-events', '1', story, '-o', grouped]);
    const groupedPage = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await groupedPage.goto('file://' + grouped);
    await groupedPage.waitForSelector('body[data-ready="1"]');
    const file = await groupedPage.evaluate(() => {
      const groups = window.plotweaveMap.data.groups;
      return Object.keys(groups).find((id) => groups[id].name === 'read me.pvd');
    });
    await groupedPage.locator(`#view-0 g.node[id="n${file}"]`).click();
    assert.equal(await groupedPage.locator('#place').textContent(), 'notes\u202E/live.png/read me.pvd');
    await assertSegmentsInOrder(groupedPage.locator('#place'), 'the opened map\'s path');
    await groupedPage.close();
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}
