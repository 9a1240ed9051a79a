// Keeps the fake platform library non-empty before its first double exists.
