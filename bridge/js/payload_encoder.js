// Turns an invoke payload into a request body and its content type. Binary values travel as
// they are; everything else as JSON, with the types JSON cannot express spelled out.
(function (value) {
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value)) {
    return { contentType: 'application/octet-stream', data: value };
  }
  const data = JSON.stringify(value, (_key, item) => {
    if (item instanceof Map) {
      return Object.fromEntries(item.entries());
    }
    if (item instanceof Uint8Array) {
      return Array.from(item);
    }
    if (item instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(item));
    }
    if (typeof item === 'object' && item !== null && '__VELQO_TO_IPC_KEY__' in item) {
      return item['__VELQO_TO_IPC_KEY__']();
    }
    return item;
  });
  return { contentType: 'application/json', data };
})
