#pragma once

// How many records of each kind a sample holds.

struct SampleScale {
    int contacts = 0;
    int deletedContacts = 0;
    int calls = 0;
    int events = 0;
    int reminders = 0;
    int notes = 0;
    int bookmarks = 0;
    int photos = 0;
    int videos = 0;
    int voiceMemos = 0;
};
