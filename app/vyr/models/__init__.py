"""Stand-in for the application's models (only what the cognition encryptor uses)."""
