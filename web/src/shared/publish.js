// Publishing pictures as a new collection of the web service: the pictures that
// are not on the service yet become media, the media become the collection's
// items in their order, and the collection's page opens in the default browser,
// where the service offers its editors. Each caller brings its own texts and what
// its items carry.

// Whether a token is stored: true or false, or null when the question failed.
export async function signedIn(isAuthenticated) {
  try {
    return (await isAuthenticated()) === true;
  } catch {
    return null;
  }
}

// `io`: uploadMedia, createCollection, addCollectionItem, collectionPageUrl,
// getBaseUrl, openUrl and showToast. The request:
// - entries: in order, each `{ mediaId }` (already on the service) or
//   `{ picture, fileName, progressText }`, where picture() gives the blob to upload
//   and progressText, when given, is shown by `showProgress` before it goes;
// - title of the collection; `creatingText`, when given, is shown by `showProgress`
//   before the collection is made;
// - itemData(position): the annotation data of the item at that position;
// - completed(collection, mediaIds): runs after the last item is added;
// - within(steps): the turn in which the service's steps and `completed` run;
// - openingText: the toast shown before the page opens;
// - openFailed(error): when given, a failure to open the page goes there instead
//   of failing the whole.
// Resolves to the collection, or to null when no entry gave a medium.
export async function publishCollection(io, request) {
  const {
    entries,
    title,
    itemData = () => null,
    completed = async () => {},
    within = (steps) => steps(),
    showProgress = () => {},
    creatingText = null,
    openingText,
    openFailed = null,
  } = request;
  const collection = await within(async () => {
    const mediaIds = [];
    for (const entry of entries) {
      if (entry.mediaId !== undefined) {
        mediaIds.push(entry.mediaId);
        continue;
      }
      if (entry.progressText) showProgress(entry.progressText);
      const media = await io.uploadMedia(await entry.picture(), entry.fileName);
      mediaIds.push(media.id);
    }
    if (mediaIds.length === 0) return null;
    if (creatingText) showProgress(creatingText);
    const made = await io.createCollection(title);
    for (const [position, mediaId] of mediaIds.entries()) {
      await io.addCollectionItem(made.id, mediaId, position, itemData(position));
    }
    await completed(made, mediaIds);
    return made;
  });
  if (!collection) return null;
  io.showToast(openingText);
  const opened = io.openUrl(io.collectionPageUrl(await io.getBaseUrl(), collection.id));
  await (openFailed ? opened.catch(openFailed) : opened);
  return collection;
}
