// The library's commands answered inside a browser page, over the fake shell:
// captures newest first within the asked limit, their sync state from the queue,
// records added and deleted, and files read by path. Put in place as an `init`
// script of pages.open, after the fake shell; every other command goes on to the
// fake shell. The test reaches the state as window.__library:
//   captures: CaptureRecord list, newest first
//   queue:    { id, status } rows of the upload queue
//   files:    path -> bytes (a list of numbers); a path not in it cannot be read;
//             read_thumbnail answers a file's bytes as they are, and refuses bytes
//             that are no PNG as the program refuses what is no picture
//   signedIn: whether a token is stored (is_authenticated, get_token, clear_token)
//   refuse:   { command: { argument value: error text } } or { command: error text },
//             e.g. { add_capture_record: { '/p/2.png': 'UNIQUE constraint failed' } };
//             add_capture_records refuses the records so named one by one, and
//             answers each one's outcome
export function installFakeLibrary(initial) {
  const library = {
    captures: initial.captures ?? [],
    queue: initial.queue ?? [],
    files: initial.files ?? {},
    refuse: initial.refuse ?? {},
    signedIn: initial.signedIn ?? false,
  };
  const keyOf = (cmd, args) =>
    ({
      add_capture_record: args.record?.filepath,
      delete_capture_record: args.id,
      read_file_bytes: args.filepath,
      read_thumbnail: args.filepath,
    })[cmd];
  const withSync = (capture) => {
    const queued = library.queue.find((row) => row.id === capture.id);
    const state = queued ? queued.status : capture.uploaded_media_id ? 'synced' : 'local';
    return { ...capture, sync_status: state, sync_error: queued?.error ?? null };
  };
  const commands = {
    get_recent_captures: ({ limit }) => library.captures.slice(0, limit ?? 20),
    get_captures_with_sync: ({ limit }) => library.captures.slice(0, limit ?? 50).map(withSync),
    count_captures: () => library.captures.length,
    // The program folds letter case a little more widely; the tests' names need no more.
    search_captures: ({ query, limit }) =>
      library.captures
        .filter((capture) => capture.filepath.slice(Math.max(capture.filepath.lastIndexOf('/'), capture.filepath.lastIndexOf('\\')) + 1).toLowerCase().includes(query.toLowerCase()))
        .slice(0, limit ?? 20)
        .map(withSync),
    get_pending_uploads: () => library.queue.map((row) => ({ ...row })),
    add_capture_records: ({ records }) =>
      records.map((record) => {
        const refused = library.refuse.add_capture_records?.[record.filepath];
        if (refused !== undefined) return refused;
        try {
          commands.add_capture_record({ record });
          return null;
        } catch (error) {
          return String(error);
        }
      }),
    add_capture_record: ({ record }) => {
      if (library.captures.some((capture) => capture.id === record.id)) {
        throw 'Failed to insert record: UNIQUE constraint failed: captures.id';
      }
      library.captures.unshift({ ...record });
      return null;
    },
    delete_capture_record: ({ id }) => {
      library.captures = library.captures.filter((capture) => capture.id !== id);
      library.queue = library.queue.filter((row) => row.id !== id);
      return null;
    },
    is_authenticated: () => library.signedIn,
    get_token: () => (library.signedIn ? 'vtl_test-token' : null),
    clear_token: () => {
      library.signedIn = false;
      return null;
    },
    read_file_bytes: ({ filepath }) => {
      if (!Object.hasOwn(library.files, filepath)) throw `Failed to read file ${filepath}: No such file or directory`;
      return library.files[filepath];
    },
    read_thumbnail: ({ filepath }) => {
      const bytes = commands.read_file_bytes({ filepath });
      if (bytes[0] !== 0x89 || bytes[1] !== 0x50) throw `${filepath} is no picture`;
      return bytes;
    },
  };
  const bridge = window.webkit.messageHandlers.vantrel;
  const passOn = bridge.postMessage.bind(bridge);
  bridge.postMessage = (text) => {
    const request = JSON.parse(text);
    const command = commands[request.cmd];
    if (!command) return passOn(text);
    window.__fakeShell.calls.push({ ...request, at: Date.now() });
    // The fake shell's hold(cmd) holds the library's answers too.
    const held = window.__fakeShell.held[request.cmd];
    const turn = held ? new Promise((resolve) => held.push(resolve)) : Promise.resolve();
    return turn.then(() => {
      const refused = library.refuse[request.cmd];
      const refusal =
        typeof refused === 'string' ? refused : request.cmd === 'add_capture_records' ? undefined : refused?.[keyOf(request.cmd, request.args)];
      try {
        if (refusal !== undefined) throw refusal;
        return JSON.stringify({ ok: command(request.args) ?? null });
      } catch (error) {
        return JSON.stringify({ error: String(error) });
      }
    });
  };
  window.__library = library;
}
