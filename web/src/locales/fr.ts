// French interface texts: loaded only when chosen or downloaded, laid over English.
import dictionary from './fr.json';
export const fr = dictionary;
