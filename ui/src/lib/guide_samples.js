// The guide's sample files. Their lines are the same in every language; only
// the comments are texts of the tables, under `samples.`.
import { t } from './locale.svelte.js';

const COMMENT_COLUMN = 30;

/** @type {(line: string, key: string) => string} */
const commented = (line, key) => `${line.padEnd(COMMENT_COLUMN)}# ${t(key)}`;

const WEB_SETTINGS = [
  '    env_file: .env',
  '    environment:',
  '      NODE_ENV: production',
  '    ports:',
  '      - "${PORT}:3000"',
  '    depends_on:',
  '      db:',
  '        condition: service_healthy',
  '    restart: unless-stopped',
  '    healthcheck:',
  '      test: ["CMD", "curl", "-f", "http://localhost:3000/health"]',
  '      interval: 10s',
  '      retries: 5',
];

const DB_SETTINGS = [
  '    environment:',
  '      POSTGRES_PASSWORD: ${POSTGRES_PASSWORD}',
  '    volumes:',
  '      - db-data:/var/lib/postgresql/data',
  '    restart: unless-stopped',
  '    healthcheck:',
  '      test: ["CMD-SHELL", "pg_isready -U postgres"]',
  '      interval: 5s',
  '      retries: 10',
];

const VOLUMES = ['', 'volumes:', '  db-data:'];

// docker-compose.yml as written on the user's machine.
export const composeLocalSample = () =>
  [
    'services:',
    '  web:',
    commented('    image: myapp-web', 'samples.compose.imageName'),
    ...WEB_SETTINGS,
    commented('    build: ./web', 'samples.compose.built'),
    '  db:',
    commented('    image: postgres:16', 'samples.compose.pulled'),
    ...DB_SETTINGS,
    ...VOLUMES,
  ].join('\n');

// The same file as a run uploads it: no build entry, the built image pinned to
// the run's tag, no comments.
export const composeServerSample = [
  'services:',
  '  web:',
  '    image: myapp-web:kestravine-1763109482913',
  ...WEB_SETTINGS,
  '  db:',
  '    image: postgres:16',
  ...DB_SETTINGS,
  ...VOLUMES,
].join('\n');

export const envSample = () =>
  [
    `# ${t('samples.env.destination')}`,
    'DATABASE_URL=postgres://postgres:change-me@db:5432/postgres',
    'POSTGRES_PASSWORD=change-me',
    'PORT=8080',
  ].join('\n');
