// A long table body that holds only the rows near the window's view: a spacer row at the end of
// the head and one in the foot stand for the rows above and below, so the page scrolls as if all
// rows were there, and `tbody` holds real rows only, in list order.
import { RowHeights, rowsInSpan } from './rowWindow.js';

/** Pixels of rows kept beyond each edge of the view, so that fast scrolling shows no gap. */
const OVERSCAN_PX = 400;
/** Height assumed for a row before any has been measured. */
const ROW_ESTIMATE_PX = 56;
// The mean row height of the last list: a list built again (after "Mark Read") starts as tall as
// the one it replaces, so the window's scroll position is not cut short before rows are measured.
let learnedRowHeight = ROW_ESTIMATE_PX;

function spacerRow(columns) {
  const row = document.createElement('tr');
  row.className = 'row-spacer';
  row.setAttribute('aria-hidden', 'true');
  const cell = row.insertCell();
  cell.colSpan = columns;
  row.hidden = true;
  return row;
}

function setSpacer(row, height) {
  row.hidden = height <= 0;
  row.cells[0].style.height = `${height}px`;
}

/**
 * Fills `table` (with its head row in place) with `count` rows made by `buildRow(index)`, only
 * those near the view being in the page at any time. Answers a function that stops following
 * the view; it also stops by itself once the table has left the page.
 */
export function mountVirtualRows(table, count, buildRow) {
  const columns = table.tHead.rows[0].cells.length;
  const top = spacerRow(columns);
  const bottom = spacerRow(columns);
  table.tHead.append(top);
  (table.tFoot ?? table.createTFoot()).append(bottom);
  const body = table.tBodies[0] ?? table.createTBody();
  const heights = new RowHeights(count, learnedRowHeight);
  const shown = new Map();
  let range = { first: 0, last: 0 };
  let wasInPage = false;

  // Adds and removes rows only at the ends, so a row that stays is never moved under a click.
  const show = (first, last) => {
    for (const [index, row] of shown) {
      if (index < first || index >= last) {
        row.remove();
        shown.delete(index);
      }
    }
    const overlaps = range.first < last && first < range.last;
    const before = [];
    for (let i = first; i < last; i++) {
      if (shown.has(i)) continue;
      const row = buildRow(i);
      shown.set(i, row);
      if (overlaps && i < range.first) before.push(row);
      else body.append(row);
    }
    body.prepend(...before);
    range = { first, last };
    const tops = heights.offsets();
    setSpacer(top, tops[first]);
    setSpacer(bottom, tops[count] - tops[last]);
  };

  const measure = () => {
    let changed = false;
    for (const [index, row] of shown) changed = heights.set(index, row.getBoundingClientRect().height) || changed;
    if (heights.mean > 0) learnedRowHeight = heights.mean;
    return changed;
  };

  const follow = () => {
    if (!table.isConnected) {
      if (wasInPage) stop();
      return;
    }
    wasInPage = true;
    // A hidden list has no layout to follow; it is placed again when shown and scrolled.
    if (!table.offsetParent) return;
    // Twice at most: measured heights can move the range once.
    for (let pass = 0; pass < 2; pass++) {
      // The top spacer starts where the list starts; without it the first row does.
      const listTop = (top.hidden ? body : top).getBoundingClientRect().top;
      const { first, last } = rowsInSpan(heights.offsets(), -listTop - OVERSCAN_PX, window.innerHeight - listTop + OVERSCAN_PX);
      if (first !== range.first || last !== range.last) show(first, last);
      if (!measure()) break;
      show(range.first, range.last);
    }
  };

  let frame = 0;
  const schedule = () => {
    if (!frame) frame = requestAnimationFrame(() => {
      frame = 0;
      follow();
    });
  };
  const stop = () => {
    window.removeEventListener('scroll', follow);
    window.removeEventListener('resize', schedule);
    cancelAnimationFrame(frame);
  };
  window.addEventListener('scroll', follow, { passive: true });
  window.addEventListener('resize', schedule);
  // Before the table is in the page: enough rows of the assumed height to fill the window.
  show(0, Math.min(count, Math.ceil((window.innerHeight + OVERSCAN_PX) / learnedRowHeight)));
  schedule();
  return stop;
}
