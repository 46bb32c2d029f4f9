/*
 * Holds the JavaScript that links a page to the shell: event listeners, calls and window dragging.
 * Calls go out as POSTs with a JSON body to the IPC address, and events come in through dispatch
 * as JSON text. listen and unlisten update the listeners map and the counts per event name, then
 * queue one report that tells the shell the current names. A second run in the same document
 * returns at once, because the first has set window.__qelvarShell.
 */
#include "shell/linux/page_bridge_script.h"

namespace shell::gtk {

// Two listeners of one event give a count of 2 and share the first one's since; the name goes when
// the count reaches 0. A single listener without reads makes readsOf return null, so the event is
// reported without a field list. dispatch walks a copy and rechecks the map, so a handler removed
// by an earlier one is skipped, and an exception is rethrown from a timer so that the remaining
// handlers still run. A press on a control inside a drag region is left to the control. The script
// must not contain the raw string's closing sequence.
const std::string_view page_bridge_script = R"JS((() => {
  'use strict';
  if (window.__qelvarShell) return;
  const listeners = new Map();
  let nextId = 1;

  const call = (command, args) =>
    fetch('app://localhost/__ipc__/' + encodeURIComponent(command), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args || {}),
    }).catch(() => {});

  // The shell sends a page only the events it listens to: the names, with
  // when each got its first listener, go to the shell whenever they change
  // (once per turn), numbered so that a late report loses to a newer one.
  // A listener may say which fields of the payload it reads (`fields`, and
  // `whole` for numbers of which it reads the whole part): while every
  // listener of an event says so, the shell does not send the page an event
  // that differs from the last in nothing they read.
  const listened = new Map();  // name -> { count, since }
  let reports = 0;
  let reportDue = false;
  const readsOf = (name) => {
    const fields = new Set();
    const whole = new Set();
    for (const l of listeners.values()) {
      if (l.event !== name) continue;
      if (!l.reads) return null;
      for (const f of l.reads.fields) fields.add(f);
      for (const f of l.reads.whole) whole.add(f);
    }
    return { fields: [...fields], whole: [...whole] };
  };
  const report = () => {
    reportDue = false;
    const events = {};
    const reads = {};
    for (const [name, l] of listened) {
      events[name] = l.since;
      const r = readsOf(name);
      if (r) reads[name] = r;
    }
    call('window.listen_events', { number: ++reports, events, reads });
  };
  const changed = () => {
    if (reportDue) return;
    reportDue = true;
    queueMicrotask(report);
  };

  const bridge = {
    listen(event, handler, reads) {
      const id = nextId++;
      const name = String(event);
      const list = (v) => (Array.isArray(v) ? v.map(String) : []);
      const what = reads && typeof reads === 'object' ? { fields: list(reads.fields), whole: list(reads.whole) } : null;
      listeners.set(id, { event: name, handler, reads: what });
      const l = listened.get(name);
      if (l) {
        l.count++;
      } else {
        listened.set(name, { count: 1, since: Date.now() });
      }
      changed();
      return id;
    },
    unlisten(id) {
      const gone = listeners.get(id);
      if (!gone) return;
      listeners.delete(id);
      const l = listened.get(gone.event);
      if (l && --l.count === 0) listened.delete(gone.event);
      changed();
    },
    // Called by the shell: `payload` is JSON text.
    dispatch(event, payload) {
      let value;
      try {
        value = JSON.parse(payload);
      } catch (e) {
        return;
      }
      for (const [id, l] of Array.from(listeners)) {
        if (l.event !== event || !listeners.has(id)) continue;
        try {
          l.handler({ event, id, payload: value });
        } catch (e) {
          setTimeout(() => { throw e; });
        }
      }
    },
  };
  Object.defineProperty(window, '__qelvarShell', {
    value: Object.freeze(bridge),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  const interactive = 'button, input, textarea, select, a, [contenteditable], [data-no-drag]';
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest('[data-drag-region]');
    if (!region) return;
    const control = e.target.closest(interactive);
    if (control && region.contains(control)) return;
    e.preventDefault();
    call(e.detail === 2 ? 'window.internal_toggle_maximize' : 'window.start_dragging');
  });
})();
)JS";

}  // namespace shell::gtk
