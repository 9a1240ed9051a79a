// Ukrainian interface texts: loaded only when chosen or downloaded, laid over English.
import dictionary from './uk.json';
export const uk = dictionary;
