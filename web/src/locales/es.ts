// Spanish interface texts: loaded only when chosen or downloaded, laid over English.
import dictionary from './es.json';
export const es = dictionary;
