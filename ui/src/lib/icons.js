// Path data of the line icons, on a 24 by 24 grid. Circles and rounded
// rectangles are written as paths so every drawing is a list of paths.
const circle = (cx, cy, r) => `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;
const roundRect = (x, y, w, h, r) =>
  `M${x + r} ${y}h${w - 2 * r}a${r} ${r} 0 0 1 ${r} ${r}v${h - 2 * r}a${r} ${r} 0 0 1 ${-r} ${r}` +
  `h${-(w - 2 * r)}a${r} ${r} 0 0 1 ${-r} ${-r}v${-(h - 2 * r)}a${r} ${r} 0 0 1 ${r} ${-r}z`;
const dot = (x, y) => `M${x} ${y}h.01`;

const cube = [
  'M12 2.5 20.5 7v10L12 21.5 3.5 17V7z',
  'M3.5 7 12 11.5 20.5 7',
  'M12 11.5v10',
];
const tray = 'M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4';

export const icons = {
  dashboard: [roundRect(3, 3, 7, 7, 1.5), roundRect(14, 3, 7, 7, 1.5), roundRect(3, 14, 7, 7, 1.5), roundRect(14, 14, 7, 7, 1.5)],
  servers: [roundRect(2.5, 3.5, 19, 7, 2), roundRect(2.5, 13.5, 19, 7, 2), dot(6.5, 7), dot(6.5, 17)],
  deployments: cube,
  box: cube,
  compose: ['M12 2.5 21.5 7.5 12 12.5 2.5 7.5z', 'M2.5 12 12 17l9.5-5', 'M2.5 16.5 12 21.5l9.5-5'],
  history: [circle(12, 12, 9), 'M12 7v5l3.5 2'],
  settings: ['M4 8h2.5', 'M11.5 8H20', circle(9, 8, 2.5), 'M4 16h8.5', 'M17.5 16H20', circle(15, 16, 2.5)],
  plus: ['M12 5v14', 'M5 12h14'],
  check: ['M5 12.5 10 17.5 19 7'],
  bolt: ['M13 2 4 14h8l-1 8 9-12h-8z'],
  'chevron-right': ['M9 6l6 6-6 6'],
  'chevron-down': ['M6 9l6 6 6-6'],
  back: ['M19 12H5', 'M11 6l-6 6 6 6'],
  'arrow-right': ['M5 12h14', 'M13 6l6 6-6 6'],
  trash: ['M3 6h18', 'M9 6V4a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2', 'M5 6l1 14a2 2 0 0 0 2 2h8a2 2 0 0 0 2-2l1-14', 'M10 11v6', 'M14 11v6'],
  edit: ['M12 20h9', 'M16.5 3.5a2.12 2.12 0 0 1 3 3L7 19l-4 1 1-4z'],
  close: ['M6 6l12 12', 'M18 6 6 18'],
  download: ['M12 3v12', 'M7 10l5 5 5-5', tray],
  upload: ['M12 15V3', 'M7 8l5-5 5 5', tray],
  key: [circle(7.5, 15.5, 4.5), 'M10.7 12.3 20 3', 'M15.5 7.5 18 10', 'M18.5 4.5 21 7'],
  globe: [circle(12, 12, 9), 'M3 12h18', 'M12 3a4 9 0 0 1 0 18a4 9 0 0 1 0-18'],
  folder: ['M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z'],
  play: ['M7 4.5 19 12 7 19.5z'],
  rollback: ['M9 14 4 9l5-5', 'M4 9h10.5a5.5 5.5 0 0 1 0 11H11'],
  book: ['M4 19.5v-15A2.5 2.5 0 0 1 6.5 2H20v20H6.5A2.5 2.5 0 0 1 4 19.5z', 'M4 19.5A2.5 2.5 0 0 1 6.5 17H20'],
  help: [circle(12, 12, 9), 'M9.1 9a3 3 0 0 1 5.8 1c0 2-3 3-3 3', dot(12, 17)],
  alert: ['M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z', 'M12 9v4', dot(12, 17)],
};
