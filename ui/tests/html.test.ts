import { describe, expect, it } from 'vitest';
import { escapeHtml } from '../src/html';

describe('escapeHtml', () => {
  it.each([
    ['plain text', 'plain text'],
    ['<b>"Tom & Jerry"</b>', '&lt;b&gt;&quot;Tom &amp; Jerry&quot;&lt;/b&gt;'],
    ['&amp;', '&amp;amp;'],
    ["it's", "it's"],
  ])('%s', (input, escaped) => expect(escapeHtml(input)).toBe(escaped));
});
