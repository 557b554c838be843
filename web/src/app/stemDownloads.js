// Encoder and download members of the application object (audioBufferToWav, the formats
// and downloads of stems) arrive with the download work.

export const stemDownloadsMembers = {};
