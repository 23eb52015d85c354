import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { serviceAddressProblem } from '../src/shared/service-address.js';

// The program decides on the same table (tests/headless/settings/service_address_test.cpp).
const table = JSON.parse(readFileSync(new URL('../../tests/fixtures/service-addresses.json', import.meta.url), 'utf8'));

describe('the web service address', () => {
  it('is decided on the parsed address as the program decides it', () => {
    assert.ok(table.length > 40);
    for (const [address, refusal] of table) assert.equal(serviceAddressProblem(address), refusal, JSON.stringify(address));
  });
});
