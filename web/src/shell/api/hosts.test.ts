import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  candidateBaseUrls,
  forgetHost,
  getHostSessionToken,
  hostCandidatePlan,
  hostEndpoint,
  listHostSessions,
  noteHostOpened,
  parseHostAddress,
  replaceHostSessions,
  setHostSessionToken,
  setSelectedHost,
} from './hosts';

function candidates(text: string): string[] | null {
  const address = parseHostAddress(text);
  return address ? candidateBaseUrls(address) : null;
}

describe('typed host addresses', () => {
  it.each([
    // Hosts outside the local network: https only unless the user typed http://.
    ['chat.example', ['https://chat.example', 'https://api.chat.example']],
    ['Chat.Example/', ['https://chat.example', 'https://api.chat.example']],
    ['chat.example:8443', ['https://chat.example:8443']],
    ['chat.example:3001', ['https://chat.example:3001']],
    ['chat.example:80', ['https://chat.example:80']],
    ['8.8.8.8', ['https://8.8.8.8']],
    ['8.8.8.8:3001', ['https://8.8.8.8:3001']],
    ['[2001:db8::1]', ['https://[2001:db8::1]']],
    ['HTTP://chat.example/base/', ['http://chat.example/base']],
    ['https://chat.example:3001', ['https://chat.example:3001']],
    // Loopback and local addresses keep http first.
    ['localhost', ['http://localhost:3001', 'http://localhost', 'https://localhost']],
    ['127.0.0.1', ['http://127.0.0.1:3001', 'http://127.0.0.1', 'https://127.0.0.1']],
    ['192.168.1.20/tuvimo', ['http://192.168.1.20:3001/tuvimo', 'http://192.168.1.20/tuvimo', 'https://192.168.1.20/tuvimo']],
    ['10.0.0.5:8080', ['http://10.0.0.5:8080']],
    ['localhost:443', ['https://localhost:443']],
    ['[::1]:80', ['http://[::1]:80']],
    ['[fd00::5]', ['http://[fd00::5]:3001', 'http://[fd00::5]', 'https://[fd00::5]']],
  ])('%s gives %j', (text, expected) => {
    expect(candidates(text)).toEqual(expected);
  });

  it.each([
    ['1.2.3.256'],
    ['chat.example:0'],
    ['chat.example:65536'],
    ['chat.example/path?q=1'],
    ['chat.example#x'],
    ['-bad.example'],
    ['bad..example'],
    ['[zz::1]'],
    ['ftp://chat.example'],
    [''],
  ])('refuses %j', (text) => {
    expect(parseHostAddress(text)).toBeNull();
  });

  it('reads the parts of an address', () => {
    expect(parseHostAddress('  HTTPS://Chat.Example:8443/a/b//  ')).toEqual({
      hostname: 'chat.example',
      port: '8443',
      protocol: 'https:',
      basePath: '/a/b',
    });
  });

  it('says when plain http was chosen or withheld for a host outside the local network', () => {
    const plan = (text: string) => {
      const { insecureByChoice, plainHttpWithheld } = hostCandidatePlan(parseHostAddress(text)!);
      return { insecureByChoice, plainHttpWithheld };
    };
    expect(plan('http://chat.example')).toEqual({ insecureByChoice: true, plainHttpWithheld: false });
    expect(plan('chat.example')).toEqual({ insecureByChoice: false, plainHttpWithheld: true });
    expect(plan('chat.example:3001')).toEqual({ insecureByChoice: false, plainHttpWithheld: true });
    expect(plan('chat.example:8443')).toEqual({ insecureByChoice: false, plainHttpWithheld: false });
    expect(plan('http://localhost')).toEqual({ insecureByChoice: false, plainHttpWithheld: false });
    expect(plan('localhost')).toEqual({ insecureByChoice: false, plainHttpWithheld: false });
  });
});

describe('host sessions and records', () => {
  beforeEach(() => {
    localStorage.clear();
  });

  it('announce a host change before and after the record changes', () => {
    const seen: string[] = [];
    const before = () => seen.push(`will:${localStorage.getItem('tuvimo.selectedHost')}`);
    const after = () => seen.push(`did:${localStorage.getItem('tuvimo.selectedHost')}`);
    window.addEventListener('tuvimo_host_will_change', before);
    window.addEventListener('tuvimo_host_changed', after);
    setSelectedHost({ hostname: 'a', api_base_url: 'https://a' });
    window.removeEventListener('tuvimo_host_will_change', before);
    window.removeEventListener('tuvimo_host_changed', after);
    expect(seen).toEqual(['will:null', 'did:{"hostname":"a","api_base_url":"https://a"}']);
  });

  it('keep one table keyed by the base without its trailing slash', () => {
    const changed = vi.fn();
    window.addEventListener('tuvimo_host_sessions_changed', changed);
    replaceHostSessions('https://a.example/', 'tok-a');
    setHostSessionToken('https://b.example', 'tok-b');
    noteHostOpened('https://b.example', 'B.Example');
    window.removeEventListener('tuvimo_host_sessions_changed', changed);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(getHostSessionToken('https://a.example')).toBe('tok-a');
    expect(listHostSessions()).toEqual([
      { apiBaseUrl: 'https://a.example', token: 'tok-a' },
      { apiBaseUrl: 'https://b.example', token: 'tok-b', hostname: 'b.example', openedAt: expect.any(Number) },
    ]);
    // The tokens live in the sealed store, never in local storage.
    expect(JSON.stringify({ ...localStorage })).not.toContain('tok-');
  });

  it('forget a host by its recorded name or its address', () => {
    replaceHostSessions('https://a.example', 'tok-a');
    setHostSessionToken('https://10.0.0.9:3001', 'tok-c');
    noteHostOpened('https://10.0.0.9:3001', 'c.example');
    localStorage.setItem(
      'tuvimo.recentHosts',
      JSON.stringify([{ hostname: 'C.example' }, { api_base_url: 'https://a.example/x' }, { hostname: 'keep' }]),
    );
    forgetHost(' C.EXAMPLE ');
    forgetHost('a.example');
    expect(listHostSessions()).toEqual([]);
    expect(JSON.parse(localStorage.getItem('tuvimo.recentHosts')!)).toEqual([{ hostname: 'keep' }]);
  });

  it('give the endpoint of a record', () => {
    expect(hostEndpoint({ api_base_url: 'https://a.example:8443/api' })).toBe('a.example:8443');
    expect(hostEndpoint({ api_base_url: 'nonsense' })).toBe('nonsense');
    expect(hostEndpoint({})).toBe('');
  });
});
