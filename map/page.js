// The map page's script: views, zoom and pan, selection, paths, search.
// Plain JavaScript, no network; it reads the JSON in #map-data and the SVG
// views that Graphviz laid out. Every name is put into the page as text.
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('map-data').textContent);
  const panel = document.getElementById('details');
  const back = document.getElementById('back');
  const place = document.getElementById('place');
  const search = document.getElementById('search');
  const results = document.getElementById('results');
  const legendStyle = {};
  let current = -1;
  const history = [];
  let selected = null;

  function element(tag, text, className) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    return e;
  }

  // A name in the text direction of its own, so that a right-to-left mark in
  // one segment cannot turn the segments around it.
  function nameElement(segments) {
    const span = element('span', undefined, 'name');
    segments.forEach(function (segment, i) {
      if (i > 0) span.appendChild(document.createTextNode(' \u25B6 '));
      span.appendChild(element('bdi', segment));
    });
    return span;
  }

  function count(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

  function viewElement(index) { return document.getElementById('view-' + index); }

  // --- zoom and pan ---------------------------------------------------------

  function setUpView(index) {
    const container = viewElement(index);
    const svg = container.querySelector('svg');
    if (!svg || svg.dataset.ready) return;
    svg.dataset.ready = '1';
    svg.removeAttribute('width');
    svg.removeAttribute('height');
    const start = svg.viewBox.baseVal;
    const initial = [start.x, start.y, start.width, start.height];
    let box = initial.slice();
    function apply() { svg.setAttribute('viewBox', box.join(' ')); }
    function zoom(factor, cx, cy) {
      const w = box[2] * factor;
      const h = box[3] * factor;
      box = [cx - (cx - box[0]) * factor, cy - (cy - box[1]) * factor, w, h];
      apply();
    }
    function toGraph(event) {
      const rect = svg.getBoundingClientRect();
      const scale = Math.max(box[2] / rect.width, box[3] / rect.height);
      const offsetX = (rect.width * scale - box[2]) / 2;
      const offsetY = (rect.height * scale - box[3]) / 2;
      return [box[0] - offsetX + (event.clientX - rect.left) * scale,
              box[1] - offsetY + (event.clientY - rect.top) * scale, scale];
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
    container.zoomBy = function (factor) { zoom(factor, box[0] + box[2] / 2, box[1] + box[3] / 2); };
    container.fit = function () { box = initial.slice(); apply(); };
    // Hovering an arrow names the conditions it stands for.
    svg.querySelectorAll('g.edge').forEach(function (edge) {
      const link = edge.querySelector('a');
      const title = edge.querySelector('title');
      const text = link && (link.getAttribute('xlink:title') || link.getAttribute('title'));
      if (title && text) title.textContent = text;
    });
  }

  // --- views ----------------------------------------------------------------

  function showView(index, remember) {
    if (index === current) return;
    if (remember && current >= 0) history.push(current);
    document.querySelectorAll('.view').forEach(function (v) { v.hidden = true; });
    viewElement(index).hidden = false;
    current = index;
    setUpView(index);
    const view = data.views[index];
    place.textContent = view.title;
    back.hidden = history.length === 0;
    clearSelection();
  }

  back.addEventListener('click', function () {
    if (history.length > 0) showView(history.pop(), false);
  });
  document.getElementById('zoom-in').addEventListener('click', function () {
    viewElement(current).zoomBy(1 / 1.3);
  });
  document.getElementById('zoom-out').addEventListener('click', function () {
    viewElement(current).zoomBy(1.3);
  });
  document.getElementById('fit').addEventListener('click', function () {
    viewElement(current).fit();
  });

  // --- selection and paths -------------------------------------------------

  function clearSelection() {
    document.querySelectorAll('.selected, .on-path').forEach(function (e) {
      e.classList.remove('selected', 'on-path');
    });
    selected = null;
  }

  function mark(id, className) {
    const e = viewElement(current).querySelector('[id="' + id + '"]');
    if (e) e.classList.add(className);
  }

  function highlightPath(eventId, info) {
    const steps = info.path.map(function (step) { return step[0]; });
    let previous = 'start';
    steps.concat([Number(eventId)]).forEach(function (event) {
      const id = 'e' + event;
      mark(id, 'on-path');
      mark('a_' + previous + '_' + id, 'on-path');
      previous = id;
    });
    mark('e' + eventId, 'selected');
  }

  function eventName(id) {
    const info = data.events[id];
    return info ? info.name : ['event ' + id];
  }

  // A list of steps, each an event's name and the way taken; longer paths
  // than the page holds end with how many steps are left out.
  function pathList(steps, length, className, empty) {
    const list = element('ol', undefined, className);
    steps.forEach(function (step) {
      const li = list.appendChild(element('li'));
      li.appendChild(nameElement(eventName(step[0])));
      li.appendChild(document.createTextNode(' (way ' + (step[1] + 1) + ')'));
    });
    if (steps.length === 0) list.appendChild(element('li', empty));
    if (length > steps.length) {
      list.appendChild(element('li', '\u2026 ' + (length - steps.length) + ' more steps'));
    }
    return list;
  }

  function showEvent(eventId) {
    const info = data.events[eventId];
    clearSelection();
    panel.replaceChildren();
    if (!info) return;
    selected = eventId;
    panel.dataset.event = eventId;
    panel.dataset.category = info.category;
    panel.appendChild(element('h2')).appendChild(nameElement(info.name));
    panel.appendChild(element('p', info.file + (info.line > 0 ? ':' + info.line : ''), 'place'));
    panel.appendChild(element('p', info.verdict, 'verdict ' + info.category));
    panel.appendChild(element('h3', 'Ways'));
    const ways = panel.appendChild(element('ul', undefined, 'ways'));
    info.ways.forEach(function (way) { ways.appendChild(element('li', way)); });
    if (info.ways.length === 0) ways.appendChild(element('li', 'none: it can never be taken'));
    if (info.why.length > 0) {
      panel.appendChild(element('h3', 'Why'));
      const why = panel.appendChild(element('ul', undefined, 'why'));
      info.why.forEach(function (line) { why.appendChild(element('li', line)); });
    }
    if (info.category !== 'unknown' && !info.category.startsWith('never')) {
      panel.appendChild(element('h3', 'Shortest path from the start'));
      panel.appendChild(pathList(info.path, info.path_length, 'path', 'it can happen at the start'));
    }
    // What the search found beyond the verdict: where taking a way loses the
    // story, and a way into a soft lock.
    const markStyle = legendStyle[info.category];
    if (info.losing.length > 0 || info.soft_lock_path_length > 0) {
      panel.appendChild(element('p', markStyle ? markStyle.text : '', 'mark ' + info.category));
    }
    info.losing.forEach(function (losing) {
      panel.appendChild(element('h3', 'Taking way ' + losing.way + ' loses the story after'));
      panel.appendChild(pathList(losing.path, losing.path_length, 'losing', 'the start'));
    });
    if (info.soft_lock_path_length > 0) {
      panel.appendChild(element('h3', 'Into a soft lock'));
      panel.appendChild(pathList(info.soft_lock_path, info.soft_lock_path_length, 'soft-lock-path', ''));
    }
    highlightPath(eventId, info);
  }

  function showGroup(groupId) {
    const group = data.groups[groupId];
    clearSelection();
    panel.replaceChildren();
    delete panel.dataset.event;
    if (!group) return;
    panel.appendChild(element('h2')).appendChild(element('bdi', group.name));
    panel.appendChild(element('p', group.events + ' events', 'place'));
    const counts = panel.appendChild(element('ul', undefined, 'counts'));
    data.legend.forEach(function (entry) {
      if (group.counts[entry.key]) counts.appendChild(element('li', group.counts[entry.key] + ' ' + entry.text));
    });
    if (group.never.length > 0) {
      panel.appendChild(element('h3', 'Never possible'));
      const never = panel.appendChild(element('ul', undefined, 'why'));
      group.never.forEach(function (name) { never.appendChild(element('li', name)); });
    }
    mark('n' + groupId, 'selected');
  }

  function clickNode(id) {
    if (id.startsWith('e')) {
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
    document.querySelectorAll('.match').forEach(function (e) { e.classList.remove('match'); });
    results.replaceChildren();
    if (query === '') return;
    const found = [];
    Object.keys(data.events).forEach(function (id) {
      const info = data.events[id];
      if (info.view >= 0 && info.name.join(' \u25B6 ').toLowerCase().includes(query)) found.push(id);
    });
    found.slice(0, 50).forEach(function (id) {
      const info = data.events[id];
      if (info.view === current) mark('e' + id, 'match');
      const li = results.appendChild(element('li'));
      const button = li.appendChild(element('button'));
      button.type = 'button';
      button.appendChild(nameElement(info.name));
      button.addEventListener('click', function () { select(id); });
    });
    if (found.length > 50) results.appendChild(element('li', (found.length - 50) + ' more'));
    if (found.length === 0) results.appendChild(element('li', 'no event by that name'));
  }

  function select(eventId) {
    const info = data.events[eventId];
    if (!info) return;
    if (info.view !== current) showView(info.view, true);
    showEvent(eventId);
  }

  search.addEventListener('input', runSearch);
  search.addEventListener('keydown', function (event) {
    if (event.key !== 'Enter') return;
    const first = results.querySelector('button');
    if (first) first.click();
  });

  // --- legend and the lists beside the map ----------------------------------

  const legend = document.getElementById('legend');
  data.legend.forEach(function (entry) {
    legendStyle[entry.key] = entry;
    const li = legend.appendChild(element('li'));
    const swatch = li.appendChild(element('span', undefined, 'swatch'));
    swatch.style.background = entry.fill;
    li.appendChild(document.createTextNode(entry.text));
  });
  if (!data.explored) {
    legend.appendChild(element('li', 'The story was not explored: every event is unknown.'));
  } else if (!data.searched) {
    legend.appendChild(element('li', 'Only the fixpoint ran (no search of states): what it did not prove never possible is unknown.'));
  } else if (!data.complete) {
    legend.appendChild(element('li', 'The search stopped at its limit of states: what it did not reach is unknown.'));
  }
  if (data.goals) {
    legend.appendChild(element('li', data.complete
      ? count(data.soft_locks, 'soft lock', 'soft locks') + ' and ' +
        count(data.no_return, 'point of no return', 'points of no return') + ' found for the goals.'
      : 'Soft locks and points of no return need the complete search: none are shown.'));
  } else if (data.explored) {
    legend.appendChild(element('li', 'No goals were given (--goal): soft locks and points of no return are not looked for.'));
  }
  function fillList(id, items, none) {
    const list = document.getElementById(id);
    items.forEach(function (item) { list.appendChild(element('li', item)); });
    if (items.length === 0) list.appendChild(element('li', none, 'none'));
  }
  fillList('never-holding', data.never_holding, 'none');
  fillList('unused', data.unused, 'none');

  document.title = data.title + ' \u2014 plotweave map';
  document.getElementById('title').textContent = data.title;
  showView(0, false);
  // For tests and for links: the page is ready.
  document.body.dataset.ready = '1';
  window.plotweaveMap = { select: select, showView: showView, data: data };
})();
