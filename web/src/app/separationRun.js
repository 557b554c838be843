// Separation run members of the application object (processSeparation, separateStems,
// preloadStemsInBackground, transformStemUrls, transformToCloudFront) arrive with the run.

export const separationRunMembers = {};
