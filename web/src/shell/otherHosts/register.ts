// The snapshots of the current host must be kept from the first read of the session on, so the
// module (and its window listeners) loads with the client.
import './otherHosts';
