// Drumless mix members of the application object (generateDrumlessStem) arrive with the mix.

export const drumlessMembers = {};
