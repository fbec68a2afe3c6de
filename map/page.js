// The map page's script: views, zoom and pan, selection, paths, search.
// Plain JavaScript, no network; it reads the JSON in #map-data and the SVG
// views that Graphviz laid out. Every name is put into the page as text, and
// every segment of a name or a path in a direction isolate of its own.
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('map-data').textContent);
  const panel = document.getElementById('details');
  const back = document.getElementById('back');
  const other = document.getElementById('other-view');
  const place = document.getElementById('place');
  const kind = document.getElementById('view-kind');
  const search = document.getElementById('search');
  const results = document.getElementById('results');
  const legendStyle = {};
  // Labels are 10 units high in Graphviz's drawing: a view whose whole map
  // shows them smaller than this many pixels opens zoomed in instead, and a
  // map is never blown up beyond the largest scale.
  const kReadableLabel = 9;
  const kLabelUnits = 10;
  const kLargestScale = 1.5;
  let current = -1;
  const history = [];

  function element(tag, text, className) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    return e;
  }

  // Segments joined by `separator`, each in an isolate (bdi), so that a
  // right-to-left override or mark in one segment cannot turn the others around.
  function isolatedElement(segments, separator, className) {
    const span = element('span', undefined, className);
    segments.forEach(function (segment, i) {
      if (i > 0) span.appendChild(document.createTextNode(separator));
      span.appendChild(element('bdi', segment));
    });
    return span;
  }

  function nameElement(segments) { return isolatedElement(segments, ' \u25B6 ', 'name'); }

  // A path: no folder or file name holds a slash, so its segments are exact.
  function pathElement(text, suffix) {
    const span = isolatedElement(text.split('/'), '/', 'path');
    if (suffix) span.appendChild(document.createTextNode(suffix));
    return span;
  }

  // The same for plain text (the window's title): FSI ... PDI around each segment.
  function isolatedText(text) {
    return text.split('/').map(function (s) { return '\u2068' + s + '\u2069'; }).join('/');
  }

  function count(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

  function viewElement(index) { return document.getElementById('view-' + index); }

  function groupPath(groupId) {
    const names = [];
    for (let at = Number(groupId); at !== 0 && data.groups[at]; at = data.groups[at].parent) {
      names.unshift(data.groups[at].name);
    }
    return names.join('/');
  }

  // --- zoom and pan ---------------------------------------------------------

  // Sets up a view once it is on the screen (its size is known only then).
  function setUpView(index) {
    const container = viewElement(index);
    const svg = container.querySelector('svg');
    if (!svg || svg.dataset.ready) return;
    svg.dataset.ready = '1';
    svg.removeAttribute('width');
    svg.removeAttribute('height');
    const start = svg.viewBox.baseVal;
    const whole = [start.x, start.y, start.width, start.height];
    let box = whole.slice();
    function apply() { svg.setAttribute('viewBox', box.join(' ')); }
    function area() { return svg.getBoundingClientRect(); }
    // The view box that shows `width` by `height` pixels' worth of the
    // drawing at `scale` around the point (cx, top).
    function boxAt(scale, cx, top) {
      const rect = area();
      const w = rect.width / scale;
      const h = rect.height / scale;
      return [cx - w / 2, top, w, h];
    }
    function zoom(factor, cx, cy) {
      const w = box[2] * factor;
      const h = box[3] * factor;
      box = [cx - (cx - box[0]) * factor, cy - (cy - box[1]) * factor, w, h];
      apply();
    }
    function toGraph(event) {
      const rect = area();
      const scale = Math.max(box[2] / rect.width, box[3] / rect.height);
      const offsetX = (rect.width * scale - box[2]) / 2;
      const offsetY = (rect.height * scale - box[3]) / 2;
      return [box[0] - offsetX + (event.clientX - rect.left) * scale,
              box[1] - offsetY + (event.clientY - rect.top) * scale, scale];
    }
    // The scale at which the whole drawing fits.
    function fittedScale() {
      const rect = area();
      return Math.min(rect.width / whole[2], rect.height / whole[3]);
    }
    function fit() {
      const scale = fittedScale();
      box = scale > kLargestScale
        ? boxAt(kLargestScale, whole[0] + whole[2] / 2,
                whole[1] + whole[3] / 2 - area().height / kLargestScale / 2)
        : whole.slice();
      apply();
    }
    // Labels readable: the whole drawing when it shows them large enough,
    // otherwise the top of it at the scale of ten-pixel labels, around the
    // start (or the middle when there is no start).
    function firstSight() {
      if (fittedScale() * kLabelUnits >= kReadableLabel) {
        fit();
        return false;
      }
      const scale = 1;
      let cx = whole[0] + whole[2] / 2;
      const marker = svg.querySelector('g.node[id="start"]');
      if (marker) {
        const r = marker.getBoundingClientRect();
        const rect = area();
        // Where the start is in the whole drawing, fitted as it is now.
        const fitted = fittedScale();
        const offsetX = (rect.width / fitted - whole[2]) / 2;
        cx = whole[0] - offsetX + ((r.left + r.right) / 2 - rect.left) / fitted;
      }
      const w = area().width / scale;
      cx = Math.min(Math.max(cx, whole[0] + w / 2), whole[0] + whole[2] - w / 2);
      box = boxAt(scale, cx, whole[1]);
      apply();
      return true;
    }
    svg.addEventListener('wheel', function (event) {
      event.preventDefault();
      const at = toGraph(event);
      zoom(event.deltaY > 0 ? 1.15 : 1 / 1.15, at[0], at[1]);
    }, { passive: false });
    let drag = null;
    svg.addEventListener('pointerdown', function (event) {
      drag = { x: event.clientX, y: event.clientY, box: box.slice(), moved: false };
    });
    svg.addEventListener('pointermove', function (event) {
      if (!drag) return;
      const dx = event.clientX - drag.x;
      const dy = event.clientY - drag.y;
      if (Math.abs(dx) + Math.abs(dy) > 4) drag.moved = true;
      if (!drag.moved) return;
      const scale = toGraph(event)[2];
      box = [drag.box[0] - dx * scale, drag.box[1] - dy * scale, box[2], box[3]];
      apply();
    });
    svg.addEventListener('pointerup', function () {
      if (drag && drag.moved) svg.dataset.dragged = '1';
      drag = null;
    });
    svg.addEventListener('click', function (event) {
      if (svg.dataset.dragged) { delete svg.dataset.dragged; return; }
      const node = event.target.closest('g.node');
      if (node) clickNode(node.id);
    });
    // Brings a node into sight when it is outside the map's area, at the
    // same scale.
    container.reveal = function (node) {
      const r = node.getBoundingClientRect();
      const rect = area();
      if (r.left >= rect.left && r.right <= rect.right && r.top >= rect.top && r.bottom <= rect.bottom) return;
      const at = toGraph({ clientX: (r.left + r.right) / 2, clientY: (r.top + r.bottom) / 2 });
      box = [at[0] - box[2] / 2, at[1] - box[3] / 2, box[2], box[3]];
      apply();
    };
    container.zoomBy = function (factor) { zoom(factor, box[0] + box[2] / 2, box[1] + box[3] / 2); };
    container.fit = fit;
    container.readable = function () { return fittedScale() * kLabelUnits >= kReadableLabel; };
    container.zoomed = firstSight();
    // Hovering an arrow names the conditions it stands for.
    svg.querySelectorAll('g.edge').forEach(function (edge) {
      const link = edge.querySelector('a');
      const title = edge.querySelector('title');
      const text = link && (link.getAttribute('xlink:title') || link.getAttribute('title'));
      if (title && text) title.textContent = text;
    });
  }

  // --- views ----------------------------------------------------------------

  // The story's map of every event, and its map of folders and files, when
  // the page has both: the one not shown is a button away.
  function otherView(index) {
    if (data.overview < 0) return -1;
    if (index === 0) return data.overview;
    if (index === data.overview) return 0;
    return -1;
  }

  function describeView(index) {
    const view = data.views[index];
    place.replaceChildren();
    if (view.title !== '') place.appendChild(pathElement(view.title));
    let text = view.grouped
      ? 'folders and files, with the counts of their findings: click one to open its map'
      : view.group === 0 ? 'every event' : 'its events';
    if (viewElement(index).zoomed) text += ', zoomed in to be read (Fit shows the whole map)';
    kind.textContent = text;
    kind.dataset.kind = view.grouped ? 'folders' : 'events';
    const switchTo = otherView(index);
    other.hidden = switchTo < 0;
    if (switchTo >= 0) other.textContent = data.views[switchTo].grouped ? 'Folders and files' : 'Every event';
  }

  function showView(index, remember) {
    if (index === current) return;
    if (remember && current >= 0) history.push(current);
    document.querySelectorAll('.view').forEach(function (v) { v.hidden = true; });
    viewElement(index).hidden = false;
    current = index;
    setUpView(index);
    describeView(index);
    back.hidden = history.length === 0;
    clearSelection();
    document.body.dataset.view = index;
    if (play.on) play.mark();
  }

  back.addEventListener('click', function () {
    if (history.length > 0) showView(history.pop(), false);
  });
  other.addEventListener('click', function () {
    const switchTo = otherView(current);
    if (switchTo >= 0) showView(switchTo, true);
  });
  document.getElementById('zoom-in').addEventListener('click', function () {
    viewElement(current).zoomBy(1 / 1.3);
  });
  document.getElementById('zoom-out').addEventListener('click', function () {
    viewElement(current).zoomBy(1.3);
  });
  document.getElementById('fit').addEventListener('click', function () {
    viewElement(current).fit();
    viewElement(current).zoomed = false;
    describeView(current);
  });

  // --- marks on the map -----------------------------------------------------

  // The node or arrow `id` of the view shown, if it is drawn there.
  function drawn(id) { return viewElement(current).querySelector('[id="' + id + '"]'); }

  function mark(id, className) {
    const e = drawn(id);
    if (e) e.classList.add(className);
  }

  function unmarkAll(classNames) {
    classNames.forEach(function (className) {
      document.querySelectorAll('.' + className).forEach(function (e) { e.classList.remove(className); });
    });
  }

  function clearSelection() {
    unmarkAll(['selected', 'on-path']);
    panel.replaceChildren();
    delete panel.dataset.event;
  }

  // The event's path from the start and the event itself, with the arrows
  // between them.
  function highlightPath(eventId, steps) {
    let previous = 'start';
    steps.map(function (step) { return step[0]; }).concat([Number(eventId)]).forEach(function (event) {
      const id = 'e' + event;
      mark(id, 'on-path');
      mark('a_' + previous + '_' + id, 'on-path');
      previous = id;
    });
    mark('e' + eventId, 'selected');
  }

  // --- the panel ------------------------------------------------------------

  function eventName(id) {
    const info = data.events[id];
    return info ? info.name : ['event ' + id];
  }

  // The way a step takes, as the reports name it: by what decides it among
  // its event's ways, nothing for an event of one way.
  function wayLabel(step) {
    const info = data.events[step[0]];
    if (!info) return ' (way ' + (step[1] + 1) + ')';
    return info.decided ? ' (' + info.decided[step[1]] + ')' : '';
  }

  // A list of steps, each an event's name and the way taken; longer paths
  // than the page holds end with how many steps are left out.
  function stepList(path) {
    const list = element('ol', undefined, 'steps');
    path.steps.forEach(function (step) {
      const li = list.appendChild(element('li'));
      li.appendChild(nameElement(eventName(step[0])));
      li.appendChild(document.createTextNode(wayLabel(step)));
    });
    if (path.length > path.steps.length) {
      list.appendChild(element('li', '\u2026 ' + (path.length - path.steps.length) + ' more steps'));
    }
    return list;
  }

  function textList(items, className) {
    const list = element('ul', undefined, className);
    items.forEach(function (item) { list.appendChild(element('li', item)); });
    return list;
  }

  const kPanelOrder = ['never-possible', 'unknown', 'path', 'point-of-no-return', 'soft-lock', 'stuck-state'];

  function capitalised(text) { return text.charAt(0).toUpperCase() + text.slice(1); }

  // One finding as every output words it: its message, why, the path that
  // shows it (the start when it has no steps) and the values of its state.
  function findingElement(finding) {
    const section = element('section', undefined, 'finding ' + finding.severity);
    section.dataset.code = finding.code;
    section.appendChild(element('p', finding.message, 'message'));
    if (finding.why.length > 0) section.appendChild(textList(finding.why, 'why'));
    if (finding.path) {
      let title = capitalised(finding.path.title);
      if (!finding.path.shortest) title += ' (not proved shortest)';
      if (finding.path.length === 0) {
        section.appendChild(element('p', title + ': none, at the start', 'steps-none'));
      } else {
        section.appendChild(element('h3', title));
        section.appendChild(stepList(finding.path));
      }
    }
    if (finding.values !== undefined) {
      section.appendChild(element('p', 'values: ' + (finding.values || 'all at their defaults'), 'values'));
    }
    return section;
  }

  function showEvent(eventId) {
    const info = data.events[eventId];
    const found = data.findings[eventId] || [];
    clearSelection();
    if (!info) return;
    panel.dataset.event = eventId;
    panel.dataset.category = info.category;
    panel.appendChild(element('h2')).appendChild(nameElement(info.name));
    panel.appendChild(element('p', undefined, 'place'))
      .appendChild(pathElement(info.file, info.line > 0 ? ':' + info.line : ''));
    const style = legendStyle[info.category];
    panel.appendChild(element('p', style ? style.text : '', 'verdict ' + info.category));
    // The verdict first, then the steps into trouble; of several examples of
    // one kind the first, and the others folded away.
    kPanelOrder.forEach(function (code) {
      const ofCode = found.filter(function (finding) { return finding.code === code; });
      if (ofCode.length === 0) return;
      panel.appendChild(findingElement(ofCode[0]));
      if (ofCode.length === 1) return;
      const more = panel.appendChild(element('details', undefined, 'more'));
      more.appendChild(element('summary', count(ofCode.length - 1, 'more like it', 'more like it')));
      ofCode.slice(1).forEach(function (finding) { more.appendChild(findingElement(finding)); });
    });
    panel.appendChild(element('h3', 'Ways'));
    const ways = panel.appendChild(textList(info.ways, 'ways'));
    if (info.ways.length === 0) ways.appendChild(element('li', 'none: it can never be taken'));
    const reaching = found.find(function (finding) { return finding.code === 'path'; });
    highlightPath(eventId, reaching ? reaching.path.steps : []);
    const node = drawn('e' + eventId);
    if (node) viewElement(current).reveal(node);
  }

  function showGroup(groupId) {
    const group = data.groups[groupId];
    clearSelection();
    if (!group) return;
    panel.appendChild(element('h2')).appendChild(element('bdi', group.name));
    panel.appendChild(element('p', undefined, 'place')).appendChild(pathElement(groupPath(groupId)));
    panel.appendChild(element('p', count(group.events, 'event', 'events')));
    const counts = panel.appendChild(element('ul', undefined, 'counts'));
    data.legend.forEach(function (entry) {
      if (group.counts[entry.key]) counts.appendChild(element('li', group.counts[entry.key] + ' ' + entry.text));
    });
    if (group.never.length > 0) {
      panel.appendChild(element('h3', 'Never possible'));
      panel.appendChild(textList(group.never, 'why'));
    }
    mark('n' + groupId, 'selected');
  }

  function clickNode(id) {
    if (id.startsWith('e') && play.on) {
      play.take(Number(id.slice(1)));
    } else if (id.startsWith('e')) {
      showEvent(id.slice(1));
    } else if (id.startsWith('n')) {
      const group = data.groups[id.slice(1)];
      if (group && group.view >= 0) showView(group.view, true);
      else showGroup(id.slice(1));
    }
  }

  // --- search ---------------------------------------------------------------

  function runSearch() {
    const query = search.value.trim().toLowerCase();
    unmarkAll(['match']);
    results.replaceChildren();
    if (query === '') return;
    const found = [];
    Object.keys(data.events).forEach(function (id) {
      const info = data.events[id];
      if (info.view >= 0 && info.name.join(' \u25B6 ').toLowerCase().includes(query)) found.push(id);
    });
    found.slice(0, 50).forEach(function (id) {
      const info = data.events[id];
      mark('e' + id, 'match');
      const li = results.appendChild(element('li'));
      const button = li.appendChild(element('button'));
      button.type = 'button';
      button.appendChild(nameElement(info.name));
      button.addEventListener('click', function () { select(id); });
    });
    if (found.length > 50) results.appendChild(element('li', (found.length - 50) + ' more'));
    if (found.length === 0) results.appendChild(element('li', 'no event by that name'));
  }

  // Shows the event in the view shown when it is drawn there, otherwise in
  // the map that draws it.
  function select(eventId) {
    const info = data.events[eventId];
    if (!info) return;
    if (!drawn('e' + eventId) && info.view >= 0) showView(info.view, true);
    showEvent(eventId);
  }

  search.addEventListener('input', runSearch);
  search.addEventListener('keydown', function (event) {
    if (event.key !== 'Enter') return;
    const first = results.querySelector('button');
    if (first) first.click();
  });

  // --- play -----------------------------------------------------------------

  // Playing the story from the start: a state is a value per aspect; a way
  // applies where every aspect it names has its from value (the loader lets
  // no two ways of one event apply at once), and taking it gives each aspect
  // its to value. Only when the page holds every event's ways.
  const play = (function () {
    const button = document.getElementById('play');
    const playPanel = document.getElementById('play-panel');
    const values = document.getElementById('play-values');
    const stepsList = document.getElementById('play-steps');
    const end = document.getElementById('play-end');
    const pathText = document.getElementById('play-path');
    const story = data.play;
    const self = { on: false };
    let state = [];
    const taken = [];  // [event, way] steps
    const before = [];  // the state before each step

    function restart() {
      state = story.conditions.map(function () { return 0; });
      taken.length = 0;
      before.length = 0;
    }

    // The way of `event` that applies in the state, or -1.
    function applying(event) {
      const ways = story.ways[event];
      for (let w = 0; w < ways.length; ++w) {
        if (ways[w].every(function (entry) { return state[entry[0]] === entry[1]; })) return w;
      }
      return -1;
    }

    function changes(event, way) {
      return story.ways[event][way].some(function (entry) { return entry[1] !== entry[2]; });
    }

    self.mark = function () {
      unmarkAll(['applies']);
      if (!self.on) return;
      story.ways.forEach(function (_, event) {
        if (applying(event) >= 0) mark('e' + event, 'applies');
      });
    };

    function show() {
      const shown = [];
      state.forEach(function (value, aspect) {
        if (value !== 0) shown.push(story.conditions[aspect][value]);
      });
      values.textContent = shown.length > 0 ? shown.join(', ') : 'every aspect at its default';
      stepsList.replaceChildren();
      taken.forEach(function (step) {
        const li = stepsList.appendChild(element('li'));
        li.appendChild(nameElement(eventName(step[0])));
        li.appendChild(document.createTextNode(wayLabel(step)));
      });
      pathText.value = JSON.stringify(taken);
      end.hidden = story.ways.some(function (_, event) {
        const way = applying(event);
        return way >= 0 && changes(event, way);
      });
      self.mark();
    }

    self.take = function (event) {
      const way = applying(event);
      if (way < 0) {
        showEvent(String(event));
        panel.insertBefore(element('p', 'It does not apply here: every way of it needs a value this state does not have.', 'play-refused'), panel.firstChild.nextSibling);
        return false;
      }
      before.push(state.slice());
      story.ways[event][way].forEach(function (entry) { state[entry[0]] = entry[2]; });
      taken.push([event, way]);
      clearSelection();
      show();
      return true;
    };

    function setOn(on) {
      self.on = on;
      button.setAttribute('aria-pressed', on ? 'true' : 'false');
      playPanel.hidden = !on;
      document.body.classList.toggle('playing', on);
      clearSelection();
      if (on && data.views[current].grouped) showView(0, true);
      show();
    }

    if (!story) return self;
    button.hidden = false;
    restart();
    button.addEventListener('click', function () { setOn(!self.on); });
    document.getElementById('play-back').addEventListener('click', function () {
      if (before.length === 0) return;
      state = before.pop();
      taken.pop();
      show();
    });
    document.getElementById('play-restart').addEventListener('click', function () {
      restart();
      show();
    });
    document.getElementById('play-copy').addEventListener('click', function () {
      pathText.select();
      if (navigator.clipboard) navigator.clipboard.writeText(pathText.value).catch(function () {});
    });
    return self;
  })();

  // --- legend and the lists beside the map ----------------------------------

  const legend = document.getElementById('legend');
  data.legend.forEach(function (entry) {
    legendStyle[entry.key] = entry;
    const li = legend.appendChild(element('li'));
    const swatch = li.appendChild(element('span', undefined, 'swatch'));
    swatch.style.background = entry.fill;
    li.appendChild(document.createTextNode(entry.text));
  });
  const explored = data.search;
  const engines = { explicit: 'the explicit search', symbolic: 'the symbolic search', directed: 'the directed search' };
  if (explored.complete) {
    legend.appendChild(element('li', 'Every reachable state was found (' + explored.states + ') by ' +
      (engines[explored.engine] || 'the search') + ': what it did not reach can never happen.'));
  } else if (explored.engine === 'none') {
    legend.appendChild(element('li', 'Only the fixpoint ran (no search of states): what it did not prove never possible is unknown.'));
  } else if (explored.engine === 'directed' && explored.max_states === 0) {
    legend.appendChild(element('li', 'No states were stored: the directed search found paths (not proved shortest) where it could' +
      (explored.bound !== undefined ? ', among at most ' + explored.bound + ' reachable states' : '') +
      (explored.timed_out ? ' before the time limit' : '') + ': what it did not reach is unknown.'));
  } else {
    legend.appendChild(element('li', 'The search stopped at its ' + (explored.timed_out ? 'time limit' : 'limit of states') +
      ' after ' + explored.states + ' states' + (explored.bound !== undefined ? ' of at most ' + explored.bound : '') +
      ': what it did not reach is unknown.'));
  }
  if (data.goals) {
    legend.appendChild(element('li', explored.complete
      ? count(data.soft_locks, 'soft lock', 'soft locks') + ' and ' +
        count(data.no_return, 'point of no return', 'points of no return') + ' found for the goals.'
      : 'Soft locks and points of no return need the complete search: none are shown.'));
  } else {
    legend.appendChild(element('li', 'No goals were given (--goal): soft locks and points of no return are not looked for.'));
  }
  function fillList(id, items, none) {
    const list = document.getElementById(id);
    items.forEach(function (item) {
      if (typeof item === 'string') {
        list.appendChild(element('li', item));
        return;
      }
      const li = list.appendChild(element('li', item.message));
      if (item.why.length > 0) li.appendChild(textList(item.why, 'why'));
    });
    if (items.length === 0) list.appendChild(element('li', none, 'none'));
  }
  fillList('never-holding', data.never_holding, 'none');
  fillList('unused', data.unused, 'none');

  document.title = isolatedText(data.title) + ' \u2014 plotweave map';
  document.getElementById('title').replaceChildren(pathElement(data.title));
  // The first sight: the map of every event when its labels can be read in
  // this window, otherwise the map of folders and files when there is one.
  showView(0, false);
  if (data.overview >= 0 && !viewElement(0).readable()) showView(data.overview, false);
  // For tests and for links: the page is ready.
  document.body.dataset.ready = '1';
  window.plotweaveMap = { select: select, showView: showView, data: data, play: play };
})();
