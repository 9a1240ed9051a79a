import { describe, expect, it } from 'vitest';
import { findMessageLinkCards } from './linkCards';

describe('link cards of a message', () => {
  it.each([
    ['see #/Tea_Room, and #/tea_room again', { pages: ['tea_room'], invites: [], channels: 0 }],
    ['#/room#far.example! #/pack/x #/invite/AbC-1) #/no', { pages: ['room#far.example'], invites: ['AbC-1'], channels: 0 }],
    ['#/invite/Code#far.example. and #/invite/Ab%2DC;', { pages: [], invites: ['Code#far.example', 'Ab-C'], channels: 0 }],
    ['https://tuvimo.app/invite/AbC#far.example/7/ https://tuvimo.app/@room#far.example', { pages: ['room#far.example'], invites: ['AbC#far.example/7'], channels: 0 }],
    ['https://tuvimo.app/@room#far.example/5/9/). https://tuvimo.app/@room#far.example/5/9/', { pages: [], invites: [], channels: 1 }],
    ['http://tuvimo.app/@room plain text #/ab', { pages: [], invites: [], channels: 0 }],
  ])('%j', (text, expected) => {
    const found = findMessageLinkCards(text);
    expect({ pages: found.pages, invites: found.invites, channels: found.channels.length }).toEqual(expected);
  });

  it('reads a channel link with its message', () => {
    expect(findMessageLinkCards('https://tuvimo.app/@room#far.example/5/9/').channels[0]).toMatchObject({ type: 'slug', slug: 'room', host: 'far.example', channelId: 5, messageId: 9 });
  });
});
