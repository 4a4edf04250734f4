// Placeholder until the framework's global API lands.
