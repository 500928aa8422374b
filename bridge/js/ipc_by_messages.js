// Added before the bridge by a host whose engine cannot keep the ipc requests of the page's
// workers from the network: the transport script reads the mark once and removes it, and the
// page's calls go by posted messages from the first.
Object.defineProperty(window, '__VELQO_IPC_BY_MESSAGES__', { value: true, configurable: true });
