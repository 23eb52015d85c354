import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startPages } from '../support/pages.js';

let pages;
before(async () => {
  pages = await startPages();
});
after(() => pages.stop());

async function openEditorPage() {
  const opened = await pages.open('index.html', { label: 'editor-1' }, { viewport: { width: 900, height: 700 } });
  await opened.page.evaluate(async () => {
    window.toast = await import('/src/shared/toast.js');
  });
  return opened;
}

const notices = (page) =>
  page.$$eval('#toast-container .vantrel-toast', (all) =>
    all.map((n) => ({
      className: n.className,
      text: n.querySelector('span').textContent,
      children: [...n.children].map((c) => c.tagName),
      opacity: n.style.opacity,
    })),
  );

describe('toast notices', () => {
  it('shows markup in a message as plain text, with the link after it', async () => {
    const { page, close } = await openEditorPage();
    await page.evaluate(() => {
      window.toast.showToast('<b>Saved</b> & <i>done</i>');
      window.toast.showToast('Uploaded', { url: 'https://example.invalid/c/1', text: 'Open' });
      window.toast.showToast('Upload failed', { url: 'https://example.invalid/help', text: 'Help' }, 'error');
      window.toast.showToast('No link', null);
    });
    const shown = await notices(page);
    assert.equal(shown[0].text, '<b>Saved</b> & <i>done</i>');
    assert.deepEqual(shown[0].children, ['SPAN']);
    assert.deepEqual(shown[1].children, ['SPAN', 'A']);
    assert.deepEqual(shown[3].children, ['SPAN']);
    const links = await page.$$eval('.vantrel-toast a', (all) =>
      all.map((a) => ({
        href: a.href,
        text: a.textContent,
        target: a.target,
        rel: a.rel,
        color: getComputedStyle(a).color,
        wrap: getComputedStyle(a).whiteSpace,
      })),
    );
    assert.deepEqual(links, [
      { href: 'https://example.invalid/c/1', text: 'Open', target: '_blank', rel: 'noopener', color: 'rgb(59, 130, 246)', wrap: 'nowrap' },
      { href: 'https://example.invalid/help', text: 'Help', target: '_blank', rel: 'noopener', color: 'rgb(239, 68, 68)', wrap: 'nowrap' },
    ]);
    await close();
  });

  it('lets presses through to the editor buttons beneath a notice, all but those on its link', async () => {
    const { page, close } = await openEditorPage();
    await page.evaluate(() => {
      window.pressed = [];
      for (const id of ['btn-save', 'btn-copy', 'btn-upload']) {
        document.getElementById(id).addEventListener('click', () => window.pressed.push(id));
      }
      window.toast.showToast("Saved locally. Sign in to sync when you're online.", { url: 'https://example.invalid/s', text: 'Sign in' });
    });
    const covered = await page.evaluate(() => {
      const notice = document.querySelector('.vantrel-toast').getBoundingClientRect();
      return ['btn-save', 'btn-copy', 'btn-upload'].filter((id) => {
        const button = document.getElementById(id).getBoundingClientRect();
        return button.right > notice.left && button.left < notice.right && button.bottom > notice.top && button.top < notice.bottom;
      });
    });
    assert.ok(covered.length > 0, 'the notice lies over the action bar');
    for (const id of covered) await page.click(`#${id}`, { force: true });
    const link = await page.$eval('.vantrel-toast a', (a) => {
      const box = a.getBoundingClientRect();
      return document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2) === a;
    });
    assert.deepEqual([await page.evaluate(() => window.pressed), link], [covered, true]);
    await close();
  });

  it('adds the error class only for the kind "error"', async () => {
    const { page, close } = await openEditorPage();
    const kinds = ['error', 'success', undefined, 'warning', 'ERROR'];
    await page.evaluate((all) => {
      for (const kind of all) window.toast.showToast(`kind ${kind}`, null, kind ?? undefined);
    }, kinds);
    const classes = (await notices(page)).map((n) => n.className);
    assert.deepEqual(classes, [
      'vantrel-toast error',
      'vantrel-toast',
      'vantrel-toast',
      'vantrel-toast',
      'vantrel-toast',
    ]);
    await close();
  });

  it('makes the stack at the end of the body when the page has none, then reuses it', async () => {
    const { page, close } = await openEditorPage();
    await page.evaluate(() => {
      document.getElementById('toast-container').remove();
      document.body.appendChild(document.createElement('main'));
      window.toast.showToast('one');
      window.toast.showToast('two');
    });
    const stacks = await page.$$eval('#toast-container', (all) =>
      all.map((s) => ({ last: s === document.body.lastElementChild, count: s.children.length })),
    );
    assert.deepEqual(stacks, [{ last: true, count: 2 }]);
    await close();
  });

  it('stacks ten notices 8 px apart, newest lowest, each gone 5200 ms after its call', async () => {
    const { page, close } = await openEditorPage();
    for (let i = 0; i < 10; i += 1) {
      await page.evaluate((n) => window.toast.showToast(`notice ${n}`), i);
      await page.clock.runFor(100);
    }
    // 1000 ms after the first call: all ten shown, faded in.
    const shown = await notices(page);
    assert.equal(shown.length, 10);
    assert.ok(shown.every((n) => n.opacity === '1'));
    // Measured at the end of the fade-in, which runs on the real clock.
    const boxes = await page.$$eval('.vantrel-toast', (all) =>
      all.map((n) => {
        n.style.transition = 'none';
        return n.getBoundingClientRect().toJSON();
      }),
    );
    for (let i = 1; i < boxes.length; i += 1) {
      assert.equal(Math.round(boxes[i].top - boxes[i - 1].bottom), 8, `gap above notice ${i}`);
    }
    const stack = await page.$eval('#toast-container', (s) => s.getBoundingClientRect().toJSON());
    assert.equal(Math.round(700 - stack.bottom), 20);
    assert.equal(Math.round(900 - stack.right), 20);

    await page.clock.runFor(4000); // t = 5000: the first starts fading out
    assert.equal((await notices(page))[0].opacity, '0');
    await page.clock.runFor(199); // t = 5199
    assert.equal((await notices(page)).length, 10);
    await page.clock.runFor(1); // t = 5200: the first is gone
    assert.deepEqual((await notices(page)).map((n) => n.text).slice(0, 1), ['notice 1']);
    await page.clock.runFor(100 * 8); // t = 6000: only the last is left
    assert.deepEqual((await notices(page)).map((n) => n.text), ['notice 9']);
    await page.clock.runFor(100);
    assert.deepEqual(await notices(page), []);
    assert.equal(await page.$$eval('#toast-container', (all) => all.length), 1);
    await close();
  });
});
