import { describe, expect, it } from 'vitest';
import { shouldReclaimFocus } from './MessageComposer';

describe('the input takes the focus back', () => {
  document.body.innerHTML = `
    <div id="composer">
      <div id="input" contenteditable="true"></div>
      <button id="attach"></button>
      <div id="handle" tabindex="0" data-keeps-focus></div>
      <div id="picker"><input id="search"><button id="emoji"></button></div>
    </div>
    <button id="outside"></button><textarea id="other"></textarea>`;
  const el = (id: string) => document.getElementById(id);

  it.each([
    ['an emoji of the open picker', 'emoji', true, true],
    ['the picker search field', 'search', true, false],
    ['the attach button, picker closed', 'attach', false, true],
    ['a button outside, picker open', 'outside', true, true],
    ['a button outside, picker closed', 'outside', false, false],
    ['another text field, picker open', 'other', true, false],
    ['nowhere, picker open', null, true, true],
    ['nowhere, picker closed', null, false, false],
    ['the input itself', 'input', true, false],
    ['a control worked by keys', 'handle', false, false],
  ] as const)('after a move to %s', (_, target, pickerOpen, expected) => {
    expect(shouldReclaimFocus(target ? el(target) : null, el('composer'), el('input'), pickerOpen)).toBe(expected);
  });
});
