// One function per native command of the program. Each only builds the
// argument object and hands the command to the bridge: no catching, retrying,
// caching or converting of replies; callers handle the outcome. Byte values come
// back as Uint8Arrays; byte arguments may be Uint8Arrays, ArrayBuffers or plain
// arrays of numbers 0 to 255, which travel raw like the others.
import { invoke } from '../shell/core.js';
import * as exported from './ipc.js';

const orNull = (value) => (value === undefined || value === null ? null : value);
const orDefault = (value, fallback) => (value === undefined || value === null ? fallback : value);

// A plain array of numbers 0 to 255 as a Uint8Array; byte views and buffers travel
// raw as they are. Anything else goes as it is, so a value that is no bytes reaches
// the native reader, which says why.
const isByte = (number) => Number.isInteger(number) && number >= 0 && number <= 255;
const asBytes = (value) =>
  Array.isArray(value) && value.every(isByte) ? Uint8Array.from(value) : value;
const asByteList = (list) => (Array.isArray(list) ? list.map(asBytes) : list);

export const openScreenRecordingSettings = () => invoke('open_screen_recording_settings', {});
export const captureFullscreen = () => invoke('capture_fullscreen', {});
export const captureActiveWindow = () => invoke('capture_active_window', {});
export const captureRegion = (x, y, width, height) =>
  invoke('capture_region', { x, y, width, height });
export const getPendingCapture = () => invoke('get_pending_capture', {});
export const setPendingCapture = (data) => invoke('set_pending_capture', { data: asBytes(data) });
export const setMultiPending = (images) =>
  invoke('set_multi_pending', { images: asByteList(images) });
export const getMultiPending = () => invoke('get_multi_pending', {});
export const copyImageToClipboard = (pngBytes) =>
  invoke('copy_image_to_clipboard', { pngBytes: asBytes(pngBytes) });
export const saveCaptureToFile = (pngBytes, path) =>
  invoke('save_capture_to_file', { pngBytes: asBytes(pngBytes), path });
export const getDeviceId = () => invoke('get_device_id', {});
export const getCapturesDir = () => invoke('get_captures_dir', {});
export const getSettings = () => invoke('get_settings', {});
export const saveSettings = (settings) => invoke('save_settings', { settings });
export const storeToken = (token) => invoke('store_token', { token });
export const getToken = () => invoke('get_token', {});
export const clearToken = () => invoke('clear_token', {});
export const isAuthenticated = () => invoke('is_authenticated', {});
export const queueUpload = (id, filepath, filename) =>
  invoke('queue_upload', { id, filepath, filename });
export const getPendingUploads = () => invoke('get_pending_uploads', {});
export const markUploadDone = (id) => invoke('mark_upload_done', { id });
export const markUploadFailed = (id, error) => invoke('mark_upload_failed', { id, error });
export const readFileBytes = (filepath) => invoke('read_file_bytes', { filepath });
// A small PNG covering a box of device pixels, or the file itself when it is no larger.
export const readThumbnail = (filepath, width, height) => invoke('read_thumbnail', { filepath, width, height });
export const addCaptureRecord = (record) => invoke('add_capture_record', { record });
// Each record's outcome, in order: null when it was added, else why not.
export const addCaptureRecords = (records) => invoke('add_capture_records', { records });
export const getRecentCaptures = (limit) =>
  invoke('get_recent_captures', { limit: orDefault(limit, 20) });
export const deleteCaptureRecord = (id) => invoke('delete_capture_record', { id });
export const getCapture = (id) => invoke('get_capture', { id });
export const createCaptureFromBytes = (pngBytes, width, height, annotationsJson = null) =>
  invoke('create_capture_from_bytes', { pngBytes: asBytes(pngBytes), width, height, annotationsJson });
// A null annotation list leaves the stored one unchanged, so an update of the
// media id alone keeps the annotations.
export const updateCapture = ({ id, pngBytes, annotationsJson, uploadedMediaId }) =>
  invoke('update_capture', {
    id,
    pngBytes: asBytes(orNull(pngBytes)),
    annotationsJson: orNull(annotationsJson),
    uploadedMediaId: orNull(uploadedMediaId),
  });
export const getCapturesWithSync = (limit) =>
  invoke('get_captures_with_sync', { limit: orDefault(limit, 50) });
export const scanFolder = (folderPath) => invoke('scan_folder', { folderPath });
export const countCaptures = () => invoke('count_captures', {});
// The captures whose file name holds the text, regardless of letter case, newest first.
export const searchCaptures = (query, limit) => invoke('search_captures', { query, limit: orDefault(limit, 20) });

// Each call makes a new object URL; nobody revokes them, as the pages keep
// showing the pictures for as long as they live.
export const bytesToDataUrl = (bytes) => URL.createObjectURL(bytesToBlob(bytes));
// A Blob holds a copy of its parts already: a byte view goes in as it is.
export const bytesToBlob = (bytes) =>
  new Blob([bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)], { type: 'image/png' });

// For pages that load this module only when they need one of its functions: every
// export but this object, taken from the module's own namespace, so that a binding
// is listed once, where it is defined. The names are read without the values, as
// this one is not yet defined while they are read.
export const ipc = Object.freeze(
  Object.fromEntries(
    Object.getOwnPropertyNames(exported)
      .filter((name) => name !== 'ipc')
      .map((name) => [name, exported[name]]),
  ),
);
