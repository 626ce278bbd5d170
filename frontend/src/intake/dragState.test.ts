import { expect, test } from 'vitest';
import { dragOverReducer, type DragAction } from './dragState';

test.each<[string, DragAction[], { counter: number; isDragOver: boolean }]>([
  ['enter', ['enter'], { counter: 1, isDragOver: true }],
  ['enter twice, leave once', ['enter', 'enter', 'leave'], { counter: 1, isDragOver: true }],
  ['leave never goes below 0', ['leave', 'leave'], { counter: 0, isDragOver: false }],
  ['a leave keeps the flag (the timer clears it)', ['enter', 'leave'], { counter: 0, isDragOver: true }],
  ['drop resets', ['enter', 'enter', 'drop'], { counter: 0, isDragOver: false }],
  ['cancel resets', ['enter', 'cancel'], { counter: 0, isDragOver: false }],
])('%s', (_name, actions, expected) => {
  expect(actions.reduce(dragOverReducer, { counter: 0, isDragOver: false })).toEqual(expected);
});
