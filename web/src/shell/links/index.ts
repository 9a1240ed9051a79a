export * from './shareLinks';
export * from './deepLinks';
