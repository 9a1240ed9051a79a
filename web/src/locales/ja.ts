// Japanese interface texts: loaded only when chosen or downloaded, laid over English.
import dictionary from './ja.json';
export const ja = dictionary;
