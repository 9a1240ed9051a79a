// Chinese (simplified) interface texts: loaded only when chosen or downloaded, laid over English.
import dictionary from './zh.json';
export const zh = dictionary;
