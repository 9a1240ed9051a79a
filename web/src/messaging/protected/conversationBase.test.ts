import { describe, expect, it } from 'vitest';
import { ApiError } from '../../shell/api/requestCore';
import { codeOf } from './conversationBase';
import { DmProtectedError } from './frames';

// The module's failures as its bindings throw them: Errors that carry their code.
const moduleError = (code: string) => Object.assign(new Error(code), { name: 'DmCryptoError', code });

describe('codeOf', () => {
  it.each([
    ['the module\'s code', moduleError('decryption_failed'), 'decryption_failed'],
    ['the module\'s checkpoint refusal', moduleError('invalid_dm_checkpoint'), 'invalid_dm_checkpoint'],
    ['a protocol failure', new DmProtectedError('dm_device_binding_changed'), 'dm_device_binding_changed'],
    ['a server code', new ApiError('dm_group_device_unavailable', 409), 'dm_group_device_unavailable'],
    ['any other error', new Error('Host session changed'), 'dm_protection_unavailable'],
    ['a code that is no code', moduleError('<b>not a code</b>'), 'dm_protection_unavailable'],
    ['a bare string', 'decryption_failed', 'dm_protection_unavailable'],
  ])('%s', (_name, error, code) => {
    expect(codeOf(error)).toBe(code);
  });
});
