// placeholder until the summarizer lands
