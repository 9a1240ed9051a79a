// Runs before every web unit test: each test starts as a freshly loaded page would, reading the
// selected host from storage rather than from an earlier test's copy.
import { beforeEach } from 'vitest';
import { rereadSelectedHost } from '../api/hosts';

beforeEach(() => {
  rereadSelectedHost();
});
