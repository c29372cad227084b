import { describe, it, expect } from 'vitest';
import { render, fireEvent, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import UpdateBanner from './UpdateBanner.svelte';
import { freshUpdateState } from './component.test_support.js';
import { updateState, checkForUpdate } from '../lib/update.svelte.js';
import { partialBridge } from '../lib/bridge.test_support.js';

freshUpdateState();

const banner = () => document.querySelector('.update-banner');
const words = (element) => element.textContent.replace(/\s+/g, ' ').trim();

describe('UpdateBanner', () => {
  it('stays hidden without an update at start-up, even when a later check finds one', async () => {
    window.__kestravine = partialBridge({ invoke: () => Promise.resolve({ rid: 1, version: '1.3.0' }) });
    render(UpdateBanner);
    await expect(checkForUpdate()).resolves.toEqual({ latestVersion: '1.3.0' });
    await tick();
    expect(banner()).toBeNull();
  });

  it('offers the version, and the dismissal hides it', async () => {
    updateState.updateInfo = { latestVersion: '1.3.0' };
    render(UpdateBanner);
    expect(banner().getAttribute('role')).toBe('status');
    expect(words(banner())).toBe('A new version v1.3.0 is ready Update to v1.3.0 & restart');
    await fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(banner()).toBeNull();
  });

  it.each([
    ['downloading', { downloaded: 1, contentLength: 3 }, 'Downloading… 33%', '33%'],
    ['downloading', { downloaded: 5, contentLength: null }, 'Downloading…', null],
    ['downloading', { downloaded: 0, contentLength: 0 }, 'Downloading…', null],
    ['installing', { downloaded: 3, contentLength: 3 }, 'Installing… restarting soon', null],
  ])('while %s with %o reads %j', async (status, progress, text, width) => {
    updateState.updateInfo = { latestVersion: '1.3.0' };
    updateState.updateStatus = status;
    updateState.updateProgress = progress;
    render(UpdateBanner);
    expect(words(banner())).toBe(text);
    expect(banner().querySelector('.update-dot').classList.contains('pulse')).toBe(true);
    expect(screen.queryAllByRole('button')).toHaveLength(0);
    const track = banner().querySelector('.progress-track');
    expect(track.classList.contains('indeterminate')).toBe(width === null);
    expect(/** @type {HTMLElement} */ (track.querySelector('.progress-bar')).style.width).toBe(width ?? '');
  });

  it('takes the failure look with a retry after a failed installation', () => {
    updateState.updateInfo = { latestVersion: '1.3.0' };
    updateState.updateStatus = 'error';
    render(UpdateBanner);
    expect(banner().classList.contains('failed')).toBe(true);
    expect(words(banner())).toBe('Update failed. Please try again. Retry');
    expect(banner().querySelector('.update-dot').classList.contains('pulse')).toBe(false);
  });
});
