// German interface texts: loaded only when chosen or downloaded, laid over English.
import dictionary from './de.json';
export const de = dictionary;
