<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>BudgetRow</name>
    <message>
        <source>%1 budget</source>
        <translation>Budget für %1</translation>
    </message>
    <message>
        <source>%1; whole gigabytes, 0 for no budget</source>
        <translation>%1; ganze Gigabyte, 0 für kein Budget</translation>
    </message>
    <message>
        <source>%1 &lt;b&gt;%2&lt;/b&gt;</source>
        <translation>%1: &lt;b&gt;%2&lt;/b&gt;</translation>
    </message>
</context>
<context>
    <name>CleanButton</name>
    <message>
        <source>Removes the selected items</source>
        <translation>Entfernt die ausgewählten Elemente</translation>
    </message>
</context>
<context>
    <name>CleanSummary</name>
    <message>
        <source>Put Back</source>
        <translation>Zurücklegen</translation>
    </message>
    <message>
        <source>Moves the items of this clean back from the Trash to where they were</source>
        <translation>Legt die Elemente dieser Bereinigung aus dem Papierkorb dorthin zurück, wo sie waren</translation>
    </message>
</context>
<context>
    <name>DaysRow</name>
    <message>
        <source>1 second</source>
        <translation>1 Sekunde</translation>
    </message>
    <message numerus="yes">
        <source>%Ln seconds</source>
        <translation>
            <numerusform>%Ln Sekunde</numerusform>
            <numerusform>%Ln Sekunden</numerusform>
        </translation>
    </message>
    <message>
        <source>1 day</source>
        <translation>1 Tag</translation>
    </message>
    <message numerus="yes">
        <source>%Ln days</source>
        <translation>
            <numerusform>%Ln Tag</numerusform>
            <numerusform>%Ln Tage</numerusform>
        </translation>
    </message>
    <message>
        <source>%1; from 1 to %2</source>
        <translation>%1; von 1 bis %2</translation>
    </message>
</context>
<context>
    <name>DesktopSettings</name>
    <message>
        <source>On the desktop</source>
        <translation>Auf dem Desktop</translation>
    </message>
    <message>
        <source>Show in the system tray</source>
        <translation>Im Infobereich anzeigen</translation>
    </message>
    <message>
        <source>An icon with the free space, the forecast and Clean Now; the app keeps running there when its window is closed</source>
        <translation>Ein Symbol mit freiem Speicher, Prognose und „Jetzt bereinigen“; die App läuft dort weiter, wenn ihr Fenster geschlossen ist</translation>
    </message>
    <message>
        <source>Warn when free space is below &lt;b&gt;%1%&lt;/b&gt;</source>
        <translation>Warnen, wenn der freie Speicher unter &lt;b&gt;%1 %&lt;/b&gt; fällt</translation>
    </message>
    <message>
        <source>Low-space warning &lt;b&gt;off&lt;/b&gt;</source>
        <translation>Warnung bei wenig Speicher &lt;b&gt;aus&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Warn when free space is below</source>
        <translation>Warnen, wenn der freie Speicher unter diesen Wert fällt</translation>
    </message>
    <message>
        <source>%1% of the disk; 0 turns the warning off</source>
        <translation>%1 % des Datenträgers; 0 schaltet die Warnung aus</translation>
    </message>
    <message>
        <source>Off; from 1 to 50% of the disk</source>
        <translation>Aus; von 1 bis 50 % des Datenträgers</translation>
    </message>
    <message>
        <source>A notification says so at most once a day, also when the disk is forecast to fill within a week, and after a scheduled clean.</source>
        <translation>Eine Benachrichtigung meldet das höchstens einmal am Tag, ebenso wenn der Datenträger laut Prognose innerhalb einer Woche voll ist, und nach einer geplanten Bereinigung.</translation>
    </message>
</context>
<context>
    <name>Disclosure</name>
    <message>
        <source>Lists the items this rule would remove, each with its own checkbox</source>
        <translation>Listet die Elemente auf, die diese Regel entfernen würde, jedes mit eigenem Kontrollkästchen</translation>
    </message>
    <message>
        <source>Hide the items of %1</source>
        <translation>Elemente von %1 ausblenden</translation>
    </message>
    <message>
        <source>Show the items of %1</source>
        <translation>Elemente von %1 anzeigen</translation>
    </message>
</context>
<context>
    <name>DisplayText</name>
    <message>
        <source>%1 is open</source>
        <translation>%1 ist geöffnet</translation>
    </message>
    <message>
        <source>%1 this week</source>
        <translation>%1 diese Woche</translation>
    </message>
    <message>
        <source>Disk %1</source>
        <translation>Datenträger %1</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>just now</source>
        <translation>gerade eben</translation>
    </message>
    <message>
        <source>1 minute ago</source>
        <translation>vor 1 Minute</translation>
    </message>
    <message>
        <source>1 hour ago</source>
        <translation>vor 1 Stunde</translation>
    </message>
    <message>
        <source>1 day ago</source>
        <translation>vor 1 Tag</translation>
    </message>
    <message>
        <source>1 year ago</source>
        <translation>vor 1 Jahr</translation>
    </message>
    <message>
        <source>refused: outside the folders a clean may remove from</source>
        <translation>abgelehnt: außerhalb der Ordner, aus denen eine Bereinigung entfernen darf</translation>
    </message>
    <message>
        <source>the simulator tool failed</source>
        <translation>das Simulator-Werkzeug ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 (%2 at %3)</source>
        <translation>%1 (%2 bei %3)</translation>
    </message>
    <message numerus="yes">
        <source>%n minutes ago</source>
        <translation>
            <numerusform>vor %n Minute</numerusform>
            <numerusform>vor %n Minuten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hours ago</source>
        <translation>
            <numerusform>vor %n Stunde</numerusform>
            <numerusform>vor %n Stunden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n days ago</source>
        <translation>
            <numerusform>vor %n Tag</numerusform>
            <numerusform>vor %n Tagen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n weeks ago</source>
        <translation>
            <numerusform>vor %n Woche</numerusform>
            <numerusform>vor %n Wochen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n months ago</source>
        <translation>
            <numerusform>vor %n Monat</numerusform>
            <numerusform>vor %n Monaten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n years ago</source>
        <translation>
            <numerusform>vor %n Jahr</numerusform>
            <numerusform>vor %n Jahren</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2.</translation>
    </message>
    <message numerus="yes">
        <source>%1: %2 and %n more.</source>
        <translation>
            <numerusform>%1: %2 und %n weiteres.</numerusform>
            <numerusform>%1: %2 und %n weitere.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ExclusionList</name>
    <message>
        <source>Never cleaned</source>
        <translation>Nie bereinigt</translation>
    </message>
    <message>
        <source>Clean %1 again</source>
        <translation>%1 wieder bereinigen</translation>
    </message>
    <message>
        <source>Removes this path from the places no clean touches</source>
        <translation>Entfernt diesen Pfad aus den Orten, die keine Bereinigung berührt</translation>
    </message>
    <message>
        <source>Nothing yet. Choose “Never Clean This” in an item’s menu on the dashboard to keep it, and everything inside it, from every clean.</source>
        <translation>Noch nichts. Im Menü eines Elements in der Übersicht „Nie bereinigen“ wählen, um es samt Inhalt von jeder Bereinigung auszunehmen.</translation>
    </message>
    <message>
        <source>Removing a place here lets the next scan list it again.</source>
        <translation>Wird ein Ort hier entfernt, listet ihn der nächste Scan wieder auf.</translation>
    </message>
</context>
<context>
    <name>FormatBytes</name>
    <message>
        <source>frees about %1; %2 is shared with files elsewhere</source>
        <translation>gibt etwa %1 frei; %2 teilen sich Dateien an anderer Stelle</translation>
    </message>
</context>
<context>
    <name>GradleRules</name>
    <message>
        <source>The dependencies every Gradle build shares; they download again on the next build. Left out unless chosen.</source>
        <translation>Die Abhängigkeiten, die alle Gradle-Builds teilen; sie werden beim nächsten Build erneut heruntergeladen. Wird nur bereinigt, wenn ausgewählt.</translation>
    </message>
</context>
<context>
    <name>HeaderBar</name>
    <message>
        <source>Keep your Unity project clean and fast</source>
        <translation>Das Unity-Projekt sauber und schnell halten</translation>
    </message>
    <message>
        <source>Use light appearance</source>
        <translation>Helles Erscheinungsbild verwenden</translation>
    </message>
    <message>
        <source>Use dark appearance</source>
        <translation>Dunkles Erscheinungsbild verwenden</translation>
    </message>
    <message>
        <source>Switches the window between the dark and the light scheme</source>
        <translation>Schaltet das Fenster zwischen dunklem und hellem Schema um</translation>
    </message>
</context>
<context>
    <name>History</name>
    <message>
        <source>the history in %1 could not be read (%2)</source>
        <translation>der Verlauf in %1 konnte nicht gelesen werden (%2)</translation>
    </message>
</context>
<context>
    <name>HistoryListModel</name>
    <message>
        <source>App</source>
        <translation>App</translation>
    </message>
    <message>
        <source>Command line</source>
        <translation>Befehlszeile</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Zeitplan</translation>
    </message>
    <message>
        <source>Threshold</source>
        <translation>Schwellenwert</translation>
    </message>
    <message>
        <source>%1 (dry run)</source>
        <translation>%1 (Probelauf)</translation>
    </message>
    <message>
        <source>Would move %1, %2</source>
        <translation>Würde verschieben: %1, %2</translation>
    </message>
    <message>
        <source>Trash: %1, %2</source>
        <translation>Papierkorb: %1, %2</translation>
    </message>
    <message>
        <source>. Put back</source>
        <translation>. Zurückgelegt</translation>
    </message>
    <message numerus="yes">
        <source>, %n failed</source>
        <translation>
            <numerusform>, %n fehlgeschlagen</numerusform>
            <numerusform>, %n fehlgeschlagen</numerusform>
        </translation>
    </message>
    <message>
        <source>app</source>
        <translation>App</translation>
    </message>
    <message>
        <source>command line</source>
        <translation>Befehlszeile</translation>
    </message>
    <message>
        <source>schedule</source>
        <translation>Zeitplan</translation>
    </message>
    <message>
        <source>threshold</source>
        <translation>Schwellenwert</translation>
    </message>
</context>
<context>
    <name>HistoryView</name>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>No clean has been recorded yet.</source>
        <translation>Noch keine Bereinigung aufgezeichnet.</translation>
    </message>
    <message>
        <source>Cleans</source>
        <translation>Bereinigungen</translation>
    </message>
    <message>
        <source>Press to put its items back from the Trash</source>
        <translation>Drücken, um ihre Elemente aus dem Papierkorb zurückzulegen</translation>
    </message>
    <message>
        <source>Put Back</source>
        <translation>Zurücklegen</translation>
    </message>
    <message>
        <source>Put back</source>
        <translation>Zurückgelegt</translation>
    </message>
</context>
<context>
    <name>ItemsPane</name>
    <message>
        <source>Items</source>
        <translation>Elemente</translation>
    </message>
    <message>
        <source>Space checks or unchecks an item; the menu key opens its actions</source>
        <translation>Leertaste wählt ein Element an oder ab; die Menütaste öffnet seine Aktionen</translation>
    </message>
    <message>
        <source>Not cleaned while the rule is switched off</source>
        <translation>Wird nicht bereinigt, solange die Regel ausgeschaltet ist</translation>
    </message>
    <message>
        <source>Actions for %1</source>
        <translation>Aktionen für %1</translation>
    </message>
    <message>
        <source>Never Clean This</source>
        <translation>Nie bereinigen</translation>
    </message>
    <message>
        <source>Item actions</source>
        <translation>Aktionen für das Element</translation>
    </message>
</context>
<context>
    <name>MessageText</name>
    <message>
        <source>Demo data could not be made: %1</source>
        <translation>Demodaten konnten nicht erstellt werden: %1</translation>
    </message>
    <message>
        <source>Ready (demo data)</source>
        <translation>Bereit (Demodaten)</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Last scan: %1</source>
        <translation>Letzter Scan: %1</translation>
    </message>
    <message>
        <source>Try again when it has finished.</source>
        <translation>Erneut versuchen, wenn sie beendet ist.</translation>
    </message>
    <message>
        <source>Open Settings and apply them to clean.</source>
        <translation>Zum Bereinigen die Einstellungen öffnen und übernehmen.</translation>
    </message>
    <message>
        <source>Rescan to see what they find.</source>
        <translation>Neu scannen, um zu sehen, was sie finden.</translation>
    </message>
    <message>
        <source>%1.</source>
        <translation>%1.</translation>
    </message>
    <message numerus="yes">
        <source>%1; %n more left alone as well.</source>
        <translation>
            <numerusform>%1; %n weiteres ebenfalls unberührt gelassen.</numerusform>
            <numerusform>%1; %n weitere ebenfalls unberührt gelassen.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2 (%3)</source>
        <translation>%1: %2 (%3)</translation>
    </message>
    <message>
        <source>Putting back…</source>
        <translation>Wird zurückgelegt…</translation>
    </message>
    <message>
        <source>The settings changed since the last scan: Rescan to see what they find before cleaning.</source>
        <translation>Die Einstellungen haben sich seit dem letzten Scan geändert: Vor dem Bereinigen neu scannen, um zu sehen, was sie finden.</translation>
    </message>
    <message>
        <source>&quot;/&quot; is the whole computer, not a project folder; choose the folder that holds your projects.</source>
        <translation>„/“ ist der ganze Computer, kein Projektordner; den Ordner wählen, der die Projekte enthält.</translation>
    </message>
    <message>
        <source>%1 would be moved to Trash; nothing was moved.</source>
        <translation>%1 käme in den Papierkorb; nichts wurde verschoben.</translation>
    </message>
    <message>
        <source>%1 moved to Trash. It frees its space once the Trash is emptied.</source>
        <translation>%1 in den Papierkorb verschoben. Der Speicher wird frei, sobald der Papierkorb geleert ist.</translation>
    </message>
    <message>
        <source>%1 is still in the Trash.</source>
        <translation>%1 liegt noch im Papierkorb.</translation>
    </message>
    <message>
        <source>Preview Clean</source>
        <translation>Probelauf starten</translation>
    </message>
    <message>
        <source>Clean Now</source>
        <translation>Jetzt bereinigen</translation>
    </message>
    <message>
        <source>Dry run is on: the clean shows what it would remove and removes nothing.</source>
        <translation>Probelauf ist an: Die Bereinigung zeigt, was sie entfernen würde, und entfernt nichts.</translation>
    </message>
    <message>
        <source>Disk free space: %1</source>
        <translation>Freier Speicher: %1</translation>
    </message>
    <message>
        <source>Free: %1 · %2 for important use</source>
        <translation>Frei: %1 · %2 für wichtige Nutzung</translation>
    </message>
    <message>
        <source>%1 free of %2</source>
        <translation>%1 frei von %2</translation>
    </message>
    <message>
        <source>%1  %2 (%3)</source>
        <translation>%1  %2 (%3)</translation>
    </message>
    <message>
        <source>at most %1</source>
        <translation>höchstens %1</translation>
    </message>
    <message>
        <source>no budget</source>
        <translation>kein Budget</translation>
    </message>
    <message>
        <source>the clean of %1</source>
        <translation>der Bereinigung vom %1</translation>
    </message>
    <message>
        <source>the clean</source>
        <translation>der Bereinigung</translation>
    </message>
</context>
<context>
    <name>ModelMessages</name>
    <message>
        <source>Scanning…</source>
        <translation>Wird gescannt…</translation>
    </message>
    <message>
        <source>Cleaning…</source>
        <translation>Wird bereinigt…</translation>
    </message>
    <message>
        <source>Dry run, nothing removed</source>
        <translation>Probelauf, nichts entfernt</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Put Back from Trash</source>
        <translation>Aus dem Papierkorb zurückgelegt</translation>
    </message>
    <message>
        <source>Would move to Trash</source>
        <translation>Käme in den Papierkorb</translation>
    </message>
    <message>
        <source>Moved to Trash</source>
        <translation>In den Papierkorb verschoben</translation>
    </message>
    <message>
        <source>Would free</source>
        <translation>Würde freigeben</translation>
    </message>
    <message>
        <source>Recovered Space</source>
        <translation>Freigegebener Speicher</translation>
    </message>
    <message>
        <source>Cleanable Space</source>
        <translation>Bereinigbarer Speicher</translation>
    </message>
    <message>
        <source>Partly put back</source>
        <translation>Teilweise zurückgelegt</translation>
    </message>
    <message>
        <source>Back in place</source>
        <translation>Wieder an Ort und Stelle</translation>
    </message>
    <message>
        <source>Dry run</source>
        <translation>Probelauf</translation>
    </message>
    <message>
        <source>Partly cleaned</source>
        <translation>Teilweise bereinigt</translation>
    </message>
    <message>
        <source>In Trash</source>
        <translation>Im Papierkorb</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Gespart</translation>
    </message>
    <message>
        <source>Settings changed</source>
        <translation>Einstellungen geändert</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>All clean</source>
        <translation>Alles sauber</translation>
    </message>
    <message>
        <source>%1: %2, %3</source>
        <translation>%1: %2, %3</translation>
    </message>
</context>
<context>
    <name>NavButton</name>
    <message>
        <source>Shown now</source>
        <translation>Wird angezeigt</translation>
    </message>
    <message>
        <source>Shows the %1 page</source>
        <translation>Zeigt die Seite „%1“</translation>
    </message>
</context>
<context>
    <name>Notices</name>
    <message>
        <source>Disk space is low</source>
        <translation>Wenig freier Speicher</translation>
    </message>
    <message>
        <source>Only %1 (%2%) free on %3. Open Quillmere to see what can be cleaned.</source>
        <translation>Nur %1 (%2 %) frei auf %3. Quillmere öffnen, um zu sehen, was bereinigt werden kann.</translation>
    </message>
    <message>
        <source>Disk filling up</source>
        <translation>Datenträger füllt sich</translation>
    </message>
    <message>
        <source>At the rate of the last weeks the disk is full within a day.</source>
        <translation>Im Tempo der letzten Wochen ist der Datenträger innerhalb eines Tages voll.</translation>
    </message>
    <message numerus="yes">
        <source>At the rate of the last weeks the disk is full in about %n day(s).</source>
        <translation>
            <numerusform>Im Tempo der letzten Wochen ist der Datenträger in etwa %n Tag voll.</numerusform>
            <numerusform>Im Tempo der letzten Wochen ist der Datenträger in etwa %n Tagen voll.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PlanFileDialog</name>
    <message>
        <source>Save Plan</source>
        <translation>Plan speichern</translation>
    </message>
    <message>
        <source>Plans (*.json)</source>
        <translation>Pläne (*.json)</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
</context>
<context>
    <name>PreferencesStore</name>
    <message>
        <source>stored settings in %1 could not be read (%2)</source>
        <translation>die gespeicherten Einstellungen in %1 konnten nicht gelesen werden (%2)</translation>
    </message>
    <message>
        <source>stored settings in %1 could not be read (%2); nothing was changed</source>
        <translation>die gespeicherten Einstellungen in %1 konnten nicht gelesen werden (%2); nichts wurde geändert</translation>
    </message>
    <message>
        <source>stored settings in %1 could not be read (%2); they were left as they are</source>
        <translation>die gespeicherten Einstellungen in %1 konnten nicht gelesen werden (%2); sie blieben unverändert</translation>
    </message>
    <message>
        <source>the lifetime total in %1 could not be read (%2)</source>
        <translation>die Gesamtsumme in %1 konnte nicht gelesen werden (%2)</translation>
    </message>
    <message>
        <source>the lifetime total stored in %1 could not be read (%2)</source>
        <translation>die in %1 gespeicherte Gesamtsumme konnte nicht gelesen werden (%2)</translation>
    </message>
    <message>
        <source>the lifetime total in %1 could not be read (%2); nothing was added to it</source>
        <translation>die Gesamtsumme in %1 konnte nicht gelesen werden (%2); nichts wurde hinzugezählt</translation>
    </message>
    <message>
        <source>the lifetime total stored in %1 could not be read (%2); it was left as it is</source>
        <translation>die in %1 gespeicherte Gesamtsumme konnte nicht gelesen werden (%2); sie blieb unverändert</translation>
    </message>
</context>
<context>
    <name>ProjectSearch</name>
    <message numerus="yes">
        <source>%1: nothing changed for %n day(s)</source>
        <translation>
            <numerusform>%1: seit %n Tag nichts geändert</numerusform>
            <numerusform>%1: seit %n Tagen nichts geändert</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Projects</name>
    <message>
        <source>%1 kept: %2</source>
        <translation>%1 behalten: %2</translation>
    </message>
    <message>
        <source>%1 kept: named by %2</source>
        <translation>%1 behalten: genannt von %2</translation>
    </message>
    <message>
        <source>%1 kept: part of it could not be read</source>
        <translation>%1 behalten: ein Teil davon konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>%1 kept: it is a git work tree, and git is not installed to tell which folders it ignores</source>
        <translation>%1 behalten: Es ist ein Git-Arbeitsverzeichnis, und Git ist nicht installiert, um zu sagen, welche Ordner es ignoriert</translation>
    </message>
    <message>
        <source>%1 kept: named by a project</source>
        <translation>%1 behalten: von einem Projekt genannt</translation>
    </message>
    <message numerus="yes">
        <source>%1 kept: named by %2 and %n more</source>
        <translation>
            <numerusform>%1 behalten: genannt von %2 und %n weiteren</numerusform>
            <numerusform>%1 behalten: genannt von %2 und %n weiteren</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 as the newest installed</source>
        <translation>%1 als neueste installierte Version</translation>
    </message>
    <message>
        <source>No project folder is searched, so none names %1.</source>
        <translation>Kein Projektordner wird durchsucht, also nennt keiner %1.</translation>
    </message>
    <message>
        <source>No project in %1 names %2.</source>
        <translation>Kein Projekt in %1 nennt %2.</translation>
    </message>
    <message>
        <source>%1 for %2</source>
        <translation>%1 für %2</translation>
    </message>
    <message>
        <source> Kept: %1.</source>
        <translation> Behalten: %1.</translation>
    </message>
</context>
<context>
    <name>Records</name>
    <message>
        <source>in use by %1 (pid %2)</source>
        <translation>in Benutzung durch %1 (PID %2)</translation>
    </message>
</context>
<context>
    <name>Restore</name>
    <message>
        <source>it was a dry run: nothing went to the Trash</source>
        <translation>sie war ein Probelauf: nichts kam in den Papierkorb</translation>
    </message>
    <message>
        <source>it moved nothing to the Trash</source>
        <translation>sie hat nichts in den Papierkorb verschoben</translation>
    </message>
    <message>
        <source>it was recorded without the places of its items in the Trash; put them back from the Trash yourself</source>
        <translation>sie wurde ohne die Orte ihrer Elemente im Papierkorb aufgezeichnet; die Elemente bitte selbst aus dem Papierkorb zurücklegen</translation>
    </message>
    <message>
        <source>its history line is damaged or was edited: item %1 (%2): %3</source>
        <translation>ihre Zeile im Verlauf ist beschädigt oder wurde bearbeitet: Element %1 (%2): %3</translation>
    </message>
</context>
<context>
    <name>RuleItemsModel</name>
    <message>
        <source>Simulator device</source>
        <translation>Simulatorgerät</translation>
    </message>
    <message>
        <source>Simulator runtime</source>
        <translation>Simulator-Laufzeit</translation>
    </message>
    <message>
        <source>The folder of %1 is gone.</source>
        <translation>Der Ordner von %1 ist nicht mehr da.</translation>
    </message>
    <message>
        <source>The file manager cannot be given this folder: its name is not valid text.</source>
        <translation>Dieser Ordner kann nicht an die Dateiverwaltung übergeben werden: Sein Name ist kein gültiger Text.</translation>
    </message>
    <message>
        <source>No file manager opened %1.</source>
        <translation>Keine Dateiverwaltung hat %1 geöffnet.</translation>
    </message>
</context>
<context>
    <name>RuleList</name>
    <message>
        <source>Cleanable Items</source>
        <translation>Bereinigbare Elemente</translation>
    </message>
    <message>
        <source>Rescan</source>
        <translation>Neu scannen</translation>
    </message>
    <message>
        <source>Scan for cleanable items again (Ctrl+R)</source>
        <translation>Erneut nach bereinigbaren Elementen suchen (Strg+R)</translation>
    </message>
</context>
<context>
    <name>Rules</name>
    <message>
        <source>Unity Package Cache</source>
        <translation>Unity-Paketcache</translation>
    </message>
    <message>
        <source>Downloaded packages and npm metadata</source>
        <translation>Heruntergeladene Pakete und npm-Metadaten</translation>
    </message>
    <message>
        <source>Editor &amp; Shader Cache</source>
        <translation>Editor- und Shader-Cache</translation>
    </message>
    <message>
        <source>Compiled shaders, GI and build caches</source>
        <translation>Kompilierte Shader, GI- und Build-Caches</translation>
    </message>
    <message>
        <source>Library Artifacts</source>
        <translation>Library-Artefakte</translation>
    </message>
    <message>
        <source>Build output of inactive projects</source>
        <translation>Build-Ausgaben inaktiver Projekte</translation>
    </message>
    <message>
        <source>Unity projects unused for</source>
        <translation>Unity-Projekte unbenutzt länger als</translation>
    </message>
    <message>
        <source>Xcode DerivedData</source>
        <translation>Xcode DerivedData</translation>
    </message>
    <message>
        <source>Old Unity-iPhone and app builds</source>
        <translation>Alte Unity-iPhone- und App-Builds</translation>
    </message>
    <message>
        <source>Xcode DerivedData older than</source>
        <translation>Xcode DerivedData älter als</translation>
    </message>
    <message>
        <source>iOS Device Support</source>
        <translation>iOS-Gerätesupport</translation>
    </message>
    <message>
        <source>Debug symbols of old iOS versions</source>
        <translation>Debug-Symbole alter iOS-Versionen</translation>
    </message>
    <message>
        <source>iOS Device Support older than</source>
        <translation>iOS-Gerätesupport älter als</translation>
    </message>
    <message>
        <source>Device Install Cache</source>
        <translation>Geräte-Installationscache</translation>
    </message>
    <message>
        <source>App copies kept for iPhone installs</source>
        <translation>Für iPhone-Installationen aufbewahrte App-Kopien</translation>
    </message>
    <message>
        <source>Device install cache older than</source>
        <translation>Geräte-Installationscache älter als</translation>
    </message>
    <message>
        <source>Xcode Previews Cache</source>
        <translation>Xcode-Vorschau-Cache</translation>
    </message>
    <message>
        <source>SwiftUI preview and Interface Builder simulators</source>
        <translation>Simulatoren für SwiftUI-Vorschau und Interface Builder</translation>
    </message>
    <message>
        <source>JetBrains Cache</source>
        <translation>JetBrains-Cache</translation>
    </message>
    <message>
        <source>IDE indexes and caches</source>
        <translation>IDE-Indizes und -Caches</translation>
    </message>
    <message>
        <source>Unity Hub Updates</source>
        <translation>Unity-Hub-Updates</translation>
    </message>
    <message>
        <source>Old downloaded Hub installers</source>
        <translation>Alte heruntergeladene Hub-Installer</translation>
    </message>
    <message>
        <source>Old Logs</source>
        <translation>Alte Protokolle</translation>
    </message>
    <message>
        <source>Editor, IDE and app logs</source>
        <translation>Editor-, IDE- und App-Protokolle</translation>
    </message>
    <message>
        <source>Log files older than</source>
        <translation>Protokolldateien älter als</translation>
    </message>
    <message>
        <source>Simulator Runtimes</source>
        <translation>Simulator-Laufzeiten</translation>
    </message>
    <message>
        <source>Old iOS/watchOS runtimes (newest kept)</source>
        <translation>Alte iOS-/watchOS-Laufzeiten (neueste bleibt)</translation>
    </message>
    <message>
        <source>Android System Images</source>
        <translation>Android-Systemabbilder</translation>
    </message>
    <message>
        <source>Emulator images no virtual device uses</source>
        <translation>Emulator-Abbilder, die kein virtuelles Gerät nutzt</translation>
    </message>
    <message>
        <source>Montage Leftovers</source>
        <translation>Montage-Reste</translation>
    </message>
    <message>
        <source>ffmpeg temp folders and big render files</source>
        <translation>ffmpeg-Temp-Ordner und große Renderdateien</translation>
    </message>
    <message>
        <source>Montage leftovers older than</source>
        <translation>Montage-Reste älter als</translation>
    </message>
    <message>
        <source>Gradle Distributions</source>
        <translation>Gradle-Distributionen</translation>
    </message>
    <message>
        <source>Wrapper downloads no project names</source>
        <translation>Wrapper-Downloads, die kein Projekt nennt</translation>
    </message>
    <message>
        <source>Gradle distributions unused for</source>
        <translation>Gradle-Distributionen unbenutzt länger als</translation>
    </message>
    <message>
        <source>Gradle Version Caches</source>
        <translation>Gradle-Versionscaches</translation>
    </message>
    <message>
        <source>Caches of Gradle versions no project names</source>
        <translation>Caches von Gradle-Versionen, die kein Projekt nennt</translation>
    </message>
    <message>
        <source>Gradle version caches unused for</source>
        <translation>Gradle-Versionscaches unbenutzt länger als</translation>
    </message>
    <message>
        <source>Unused SDK Versions</source>
        <translation>Unbenutzte SDK-Versionen</translation>
    </message>
    <message>
        <source>NDK, build-tools and CMake versions no project names</source>
        <translation>NDK-, build-tools- und CMake-Versionen, die kein Projekt nennt</translation>
    </message>
    <message>
        <source>CocoaPods and SwiftPM Caches</source>
        <translation>CocoaPods- und SwiftPM-Caches</translation>
    </message>
    <message>
        <source>Pods and packages unused for a while</source>
        <translation>Länger unbenutzte Pods und Pakete</translation>
    </message>
    <message>
        <source>Package caches unused for</source>
        <translation>Paketcaches unbenutzt länger als</translation>
    </message>
    <message>
        <source>Unity Player Build Caches</source>
        <translation>Unity-Player-Build-Caches</translation>
    </message>
    <message>
        <source>IL2CPP and shader caches of inactive projects</source>
        <translation>IL2CPP- und Shader-Caches inaktiver Projekte</translation>
    </message>
    <message>
        <source>Unavailable Simulators</source>
        <translation>Nicht verfügbare Simulatoren</translation>
    </message>
    <message>
        <source>Devices whose runtime is gone</source>
        <translation>Geräte, deren Laufzeit fehlt</translation>
    </message>
    <message>
        <source>Simulator Caches</source>
        <translation>Simulator-Caches</translation>
    </message>
    <message>
        <source>Shared caches the simulators rebuild</source>
        <translation>Gemeinsame Caches, die die Simulatoren neu aufbauen</translation>
    </message>
    <message>
        <source>npm Cache</source>
        <translation>npm-Cache</translation>
    </message>
    <message>
        <source>Downloaded package tarballs and metadata</source>
        <translation>Heruntergeladene Paketarchive und Metadaten</translation>
    </message>
    <message>
        <source>pnpm Store</source>
        <translation>pnpm-Speicher</translation>
    </message>
    <message>
        <source>Packages no project links to any more</source>
        <translation>Pakete, auf die kein Projekt mehr verweist</translation>
    </message>
    <message>
        <source>Yarn Cache</source>
        <translation>Yarn-Cache</translation>
    </message>
    <message>
        <source>Downloaded packages of Yarn</source>
        <translation>Heruntergeladene Yarn-Pakete</translation>
    </message>
    <message>
        <source>pip Cache</source>
        <translation>pip-Cache</translation>
    </message>
    <message>
        <source>Downloaded and built Python wheels</source>
        <translation>Heruntergeladene und gebaute Python-Wheels</translation>
    </message>
    <message>
        <source>uv Cache</source>
        <translation>uv-Cache</translation>
    </message>
    <message>
        <source>Python packages no environment uses</source>
        <translation>Python-Pakete, die keine Umgebung nutzt</translation>
    </message>
    <message>
        <source>Cargo Registry</source>
        <translation>Cargo-Registry</translation>
    </message>
    <message>
        <source>Crates and checkouts unused for a while</source>
        <translation>Länger unbenutzte Crates und Checkouts</translation>
    </message>
    <message>
        <source>Cargo crates unused for</source>
        <translation>Cargo-Crates unbenutzt länger als</translation>
    </message>
    <message>
        <source>Go Caches</source>
        <translation>Go-Caches</translation>
    </message>
    <message>
        <source>Module downloads and build cache</source>
        <translation>Modul-Downloads und Build-Cache</translation>
    </message>
    <message>
        <source>Homebrew Cache</source>
        <translation>Homebrew-Cache</translation>
    </message>
    <message>
        <source>Downloads of old and removed formulae</source>
        <translation>Downloads alter und entfernter Formeln</translation>
    </message>
    <message>
        <source>Docker Build Cache</source>
        <translation>Docker-Build-Cache</translation>
    </message>
    <message>
        <source>The daemon&apos;s build cache</source>
        <translation>Der Build-Cache des Daemons</translation>
    </message>
    <message>
        <source>Docker build cache unused for</source>
        <translation>Docker-Build-Cache unbenutzt länger als</translation>
    </message>
    <message>
        <source>Model Caches</source>
        <translation>Modell-Caches</translation>
    </message>
    <message>
        <source>Downloaded models unused for a while, slow to download again</source>
        <translation>Länger unbenutzte heruntergeladene Modelle, langsam neu zu laden</translation>
    </message>
    <message>
        <source>Downloaded models unused for</source>
        <translation>Heruntergeladene Modelle unbenutzt länger als</translation>
    </message>
    <message>
        <source>Node Build Folders</source>
        <translation>Node-Build-Ordner</translation>
    </message>
    <message>
        <source>node_modules and framework caches of idle projects</source>
        <translation>node_modules und Framework-Caches ruhender Projekte</translation>
    </message>
    <message>
        <source>Node projects unchanged for</source>
        <translation>Node-Projekte unverändert länger als</translation>
    </message>
    <message>
        <source>Rust Build Folders</source>
        <translation>Rust-Build-Ordner</translation>
    </message>
    <message>
        <source>target of idle Cargo projects</source>
        <translation>target ruhender Cargo-Projekte</translation>
    </message>
    <message>
        <source>Rust projects unchanged for</source>
        <translation>Rust-Projekte unverändert länger als</translation>
    </message>
    <message>
        <source>Flutter Build Folders</source>
        <translation>Flutter-Build-Ordner</translation>
    </message>
    <message>
        <source>build and .dart_tool of idle Dart projects</source>
        <translation>build und .dart_tool ruhender Dart-Projekte</translation>
    </message>
    <message>
        <source>Flutter projects unchanged for</source>
        <translation>Flutter-Projekte unverändert länger als</translation>
    </message>
    <message>
        <source>Swift Package Builds</source>
        <translation>Swift-Paket-Builds</translation>
    </message>
    <message>
        <source>.build of idle Swift packages</source>
        <translation>.build ruhender Swift-Pakete</translation>
    </message>
    <message>
        <source>Swift packages unchanged for</source>
        <translation>Swift-Pakete unverändert länger als</translation>
    </message>
    <message>
        <source>CocoaPods Pods</source>
        <translation>CocoaPods-Pods</translation>
    </message>
    <message>
        <source>Pods of idle iOS projects</source>
        <translation>Pods ruhender iOS-Projekte</translation>
    </message>
    <message>
        <source>CocoaPods projects unchanged for</source>
        <translation>CocoaPods-Projekte unverändert länger als</translation>
    </message>
    <message>
        <source>Gradle Build Folders</source>
        <translation>Gradle-Build-Ordner</translation>
    </message>
    <message>
        <source>Build output of idle Android and Gradle projects</source>
        <translation>Build-Ausgaben ruhender Android- und Gradle-Projekte</translation>
    </message>
    <message>
        <source>Gradle projects unchanged for</source>
        <translation>Gradle-Projekte unverändert länger als</translation>
    </message>
    <message>
        <source>Python Caches</source>
        <translation>Python-Caches</translation>
    </message>
    <message>
        <source>Byte-code and tool caches of idle projects</source>
        <translation>Bytecode- und Werkzeug-Caches ruhender Projekte</translation>
    </message>
    <message>
        <source>Python projects unchanged for</source>
        <translation>Python-Projekte unverändert länger als</translation>
    </message>
</context>
<context>
    <name>SavePlan</name>
    <message>
        <source>Save Plan…</source>
        <translation>Plan speichern…</translation>
    </message>
    <message>
        <source>Writes the checked items to a file that quillmere clean --apply removes exactly</source>
        <translation>Schreibt die angehakten Elemente in eine Datei, deren Inhalt quillmere clean --apply genau so entfernt</translation>
    </message>
</context>
<context>
    <name>ScanListModel</name>
    <message>
        <source>%1, skipped until closed</source>
        <translation>%1, übersprungen bis zum Schließen</translation>
    </message>
    <message>
        <source>switch on</source>
        <translation>Schalter an</translation>
    </message>
    <message>
        <source>switch off</source>
        <translation>Schalter aus</translation>
    </message>
    <message>
        <source>skipped until closed</source>
        <translation>übersprungen bis zum Schließen</translation>
    </message>
</context>
<context>
    <name>Scanner</name>
    <message>
        <source>Budget not met: %1 stays, %2 of it in use, against %3.</source>
        <translation>Budget nicht erreicht: %1 bleibt, davon %2 in Benutzung, bei einem Budget von %3.</translation>
    </message>
    <message>
        <source>Least recently used (last used %1): offered by the budget, which keeps at most %2 of %3.</source>
        <translation>Am längsten nicht benutzt (zuletzt am %1): vom Budget angeboten, das höchstens %2 von %3 behält.</translation>
    </message>
    <message>
        <source>Least recently used: offered by the budget, which keeps at most %1 of %2.</source>
        <translation>Am längsten nicht benutzt: vom Budget angeboten, das höchstens %1 von %2 behält.</translation>
    </message>
    <message>
        <source>%1 is not installed: its leftover cache is removed as it is.</source>
        <translation>%1 ist nicht installiert: Sein zurückgelassener Cache wird so entfernt, wie er ist.</translation>
    </message>
    <message>
        <source>What %1 lists; %2 removes it.</source>
        <translation>Was %1 auflistet; %2 entfernt es.</translation>
    </message>
    <message>
        <source>Up to this much: %1 decides what it removes.</source>
        <translation>Bis zu so viel: %1 entscheidet, was es entfernt.</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Age thresholds</source>
        <translation>Altersgrenzen</translation>
    </message>
    <message>
        <source>Tools&apos; own clean commands</source>
        <translation>Eigene Bereinigungsbefehle der Werkzeuge</translation>
    </message>
    <message>
        <source>A tool&apos;s command may run for</source>
        <translation>Der Befehl eines Werkzeugs darf laufen für</translation>
    </message>
    <message>
        <source>Unity project folders</source>
        <translation>Unity-Projektordner</translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation>%1 entfernen</translation>
    </message>
    <message>
        <source>Stops searching this folder for Unity projects</source>
        <translation>Beendet die Suche nach Unity-Projekten in diesem Ordner</translation>
    </message>
    <message>
        <source>Add Folder…</source>
        <translation>Ordner hinzufügen…</translation>
    </message>
    <message>
        <source>Choose folders to search for Unity projects</source>
        <translation>Ordner wählen, in denen nach Unity-Projekten gesucht wird</translation>
    </message>
    <message>
        <source>Of projects not used for the period set for Unity projects, only the build caches that Unity makes again are removed: Library/Bee, Il2cppBuildCache, ShaderCache, PlayerDataCache and BuildPlayerData. Assets, scenes and settings are never touched.</source>
        <translation>Von Projekten, die während der für Unity-Projekte eingestellten Zeit nicht benutzt wurden, werden nur die Build-Caches entfernt, die Unity neu erstellt: Library/Bee, Il2cppBuildCache, ShaderCache, PlayerDataCache und BuildPlayerData. Assets, Szenen und Einstellungen bleiben immer unberührt.</translation>
    </message>
    <message>
        <source>Budgets</source>
        <translation>Budgets</translation>
    </message>
    <message>
        <source>Beyond its thresholds, a rule with a budget also offers its least recently used projects, versions or runtimes until what stays fits. Nothing a program has open is taken.</source>
        <translation>Über ihre Schwellenwerte hinaus bietet eine Regel mit Budget auch ihre am längsten nicht benutzten Projekte, Versionen oder Laufzeiten an, bis der Rest ins Budget passt. Nichts, was ein Programm geöffnet hat, wird genommen.</translation>
    </message>
    <message>
        <source>Apply &amp; Rescan</source>
        <translation>Übernehmen und neu scannen</translation>
    </message>
    <message>
        <source>Scans again with these settings</source>
        <translation>Scannt erneut mit diesen Einstellungen</translation>
    </message>
</context>
<context>
    <name>Sidebar</name>
    <message>
        <source>System cleaner for
Unity developers</source>
        <translation>Systembereinigung für
Unity-Entwickler</translation>
    </message>
    <message>
        <source>Dashboard</source>
        <translation>Übersicht</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>Total recovered: %1</source>
        <translation>Insgesamt freigegeben: %1</translation>
    </message>
</context>
<context>
    <name>SimulatorDevices</name>
    <message>
        <source>Its runtime (%1) is no longer installed</source>
        <translation>Seine Laufzeit (%1) ist nicht mehr installiert</translation>
    </message>
</context>
<context>
    <name>SystemShell</name>
    <message>
        <source>Show in Files</source>
        <translation>In Dateien anzeigen</translation>
    </message>
    <message>
        <source>Add Unity Project Folders</source>
        <translation>Unity-Projektordner hinzufügen</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Show in Finder</source>
        <translation>Im Finder zeigen</translation>
    </message>
</context>
<context>
    <name>Timeline</name>
    <message>
        <source>the timeline in %1 could not be read (%2)</source>
        <translation>der Zeitverlauf in %1 konnte nicht gelesen werden (%2)</translation>
    </message>
</context>
<context>
    <name>ToolCaches</name>
    <message>
        <source>Up to this much, as the daemon counts its build cache; %1 removes only what is older. On a Mac the daemon&apos;s virtual disk does not shrink, so the Mac gains no free space.</source>
        <translation>Bis zu so viel, wie der Daemon seinen Build-Cache zählt; %1 entfernt nur, was älter ist. Auf einem Mac schrumpft die virtuelle Festplatte des Daemons nicht, der Mac gewinnt also keinen freien Speicher.</translation>
    </message>
</context>
<context>
    <name>TrashSwitch</name>
    <message>
        <source>When cleaning</source>
        <translation>Beim Bereinigen</translation>
    </message>
    <message>
        <source>Move to Trash instead of deleting</source>
        <translation>In den Papierkorb statt löschen</translation>
    </message>
    <message>
        <source>Cleaned items go to the Trash and free their space once it is emptied</source>
        <translation>Bereinigte Elemente kommen in den Papierkorb und geben ihren Speicher frei, sobald er geleert ist</translation>
    </message>
    <message>
        <source>Items stay in the Trash, and keep taking their space, until you empty it. Simulator runtimes and devices are always deleted by their own tool.</source>
        <translation>Elemente bleiben im Papierkorb und belegen weiter Speicher, bis er geleert wird. Simulator-Laufzeiten und -Geräte löscht immer ihr eigenes Werkzeug.</translation>
    </message>
    <message>
        <source>Dry run (show what would be removed)</source>
        <translation>Probelauf (zeigen, was entfernt würde)</translation>
    </message>
    <message>
        <source>A clean lists what it would remove and removes nothing; Clean Now becomes Preview Clean</source>
        <translation>Eine Bereinigung listet auf, was sie entfernen würde, und entfernt nichts; aus „Jetzt bereinigen“ wird „Probelauf starten“</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>Clean Now</source>
        <translation>Jetzt bereinigen</translation>
    </message>
    <message>
        <source>Show Quillmere</source>
        <translation>Quillmere anzeigen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Free space not measured yet</source>
        <translation>Freier Speicher noch nicht gemessen</translation>
    </message>
    <message>
        <source>The disk is not filling up</source>
        <translation>Der Datenträger füllt sich nicht</translation>
    </message>
    <message>
        <source>Quillmere: %1</source>
        <translation>Quillmere: %1</translation>
    </message>
</context>
<context>
    <name>Volumes</name>
    <message numerus="yes">
        <source>%n snapshot(s) of this volume still hold(s) %1 of what was removed</source>
        <translation>
            <numerusform>%n Snapshot dieses Datenträgers hält noch %1 des Entfernten; es wird frei, wenn der Snapshot gelöscht wird</numerusform>
            <numerusform>%n Snapshots dieses Datenträgers halten noch %1 des Entfernten; es wird frei, wenn die Snapshots gelöscht werden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n snapshot(s) of %2 still hold(s) %1 of what was removed</source>
        <translation>
            <numerusform>%n Snapshot von %2 hält noch %1 des Entfernten; es wird frei, wenn der Snapshot gelöscht wird</numerusform>
            <numerusform>%n Snapshots von %2 halten noch %1 des Entfernten; es wird frei, wenn die Snapshots gelöscht werden</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 of what was removed is shared with files elsewhere and stays on the disk while they do.</source>
        <translation>%1 des Entfernten teilen sich Dateien an anderer Stelle; es bleibt auf dem Datenträger, solange es sie gibt.</translation>
    </message>
    <message>
        <source>%1 of what was removed is shared with files elsewhere or kept by snapshots of the volume, and stays on the disk while they are there.</source>
        <translation>%1 des Entfernten teilen sich Dateien an anderer Stelle oder Snapshots des Datenträgers; es bleibt auf dem Datenträger, solange es sie gibt.</translation>
    </message>
    <message>
        <source>the simulator tool deleted its runtimes or devices itself, which frees their space on its own volume and in its own time</source>
        <translation>das Simulator-Werkzeug hat seine Laufzeiten oder Geräte selbst gelöscht und gibt ihren Speicher auf seinem eigenen Datenträger und zu seiner eigenen Zeit frei</translation>
    </message>
    <message>
        <source>some items lay on volumes whose free space could not be read</source>
        <translation>einige Elemente lagen auf Datenträgern, deren freier Speicher nicht gelesen werden konnte</translation>
    </message>
    <message>
        <source>The disk gained less than was freed: %1.</source>
        <translation>Der Datenträger hat weniger gewonnen als freigegeben wurde: %1.</translation>
    </message>
    <message>
        <source>hard links or files still held open elsewhere keep their space, snapshots keep removed files, or other programs wrote meanwhile</source>
        <translation>harte Links oder anderswo noch geöffnete Dateien behalten ihren Speicher, Snapshots bewahren entfernte Dateien, oder andere Programme haben inzwischen geschrieben</translation>
    </message>
    <message>
        <source>The disk gained less than was freed: %1; beyond that, %2.</source>
        <translation>Der Datenträger hat weniger gewonnen als freigegeben wurde: %1; darüber hinaus: %2.</translation>
    </message>
    <message>
        <source>The disk gained more than was freed: blocks that removed files shared with one another came back with the last of them, or other programs freed space meanwhile.</source>
        <translation>Der Datenträger hat mehr gewonnen als freigegeben wurde: Blöcke, die sich entfernte Dateien teilten, wurden mit der letzten von ihnen frei, oder andere Programme haben inzwischen Speicher freigegeben.</translation>
    </message>
    <message>
        <source>The disk gained more than was freed: items that could not be removed whole freed part of their space, or other programs freed space meanwhile.</source>
        <translation>Der Datenträger hat mehr gewonnen als freigegeben wurde: Elemente, die nicht ganz entfernt werden konnten, haben einen Teil ihres Speichers freigegeben, oder andere Programme haben inzwischen Speicher freigegeben.</translation>
    </message>
    <message>
        <source>The disk gained more than was freed: other programs freed space meanwhile.</source>
        <translation>Der Datenträger hat mehr gewonnen als freigegeben wurde: Andere Programme haben inzwischen Speicher freigegeben.</translation>
    </message>
</context>
<context>
    <name>Wording</name>
    <message numerus="yes">
        <source>%n item(s)</source>
        <translation>
            <numerusform>%n Element</numerusform>
            <numerusform>%n Elemente</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n item(s)</source>
        <translation>
            <numerusform>%1 von %n Element</numerusform>
            <numerusform>%1 von %n Elementen</numerusform>
        </translation>
    </message>
    <message>
        <source>Not available on Linux</source>
        <translation>Unter Linux nicht verfügbar</translation>
    </message>
    <message>
        <source>Not available: the simulator tool is not installed here</source>
        <translation>Nicht verfügbar: Das Simulator-Werkzeug ist hier nicht installiert</translation>
    </message>
    <message>
        <source>full within a day at this rate</source>
        <translation>bei diesem Tempo innerhalb eines Tages voll</translation>
    </message>
    <message>
        <source>full in more than ten years at this rate</source>
        <translation>bei diesem Tempo erst in mehr als zehn Jahren voll</translation>
    </message>
    <message numerus="yes">
        <source>full in about %n day(s) at this rate</source>
        <translation>
            <numerusform>bei diesem Tempo in etwa %n Tag voll</numerusform>
            <numerusform>bei diesem Tempo in etwa %n Tagen voll</numerusform>
        </translation>
    </message>
    <message>
        <source>dry run, would free %1, %2</source>
        <translation>Probelauf, würde %1 freigeben, %2</translation>
    </message>
    <message>
        <source>freed %1, %2</source>
        <translation>%1 freigegeben, %2</translation>
    </message>
    <message>
        <source>dry run, </source>
        <translation>Probelauf, </translation>
    </message>
    <message>
        <source>would move %1 (%2) to the Trash</source>
        <translation>würde %1 (%2) in den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>moved %1 (%2) to the Trash</source>
        <translation>%1 (%2) in den Papierkorb verschoben</translation>
    </message>
    <message numerus="yes">
        <source>, %n could not be removed</source>
        <translation>
            <numerusform>, %n konnte nicht entfernt werden</numerusform>
            <numerusform>, %n konnten nicht entfernt werden</numerusform>
        </translation>
    </message>
    <message>
        <source>another clean is running</source>
        <translation>eine andere Bereinigung läuft</translation>
    </message>
    <message>
        <source>the settings changed since the scan</source>
        <translation>die Einstellungen haben sich seit dem Scan geändert</translation>
    </message>
    <message>
        <source>a clean until some space is free cannot move items to the Trash, which frees none</source>
        <translation>eine Bereinigung bis zu einem freien Speicherziel kann nichts in den Papierkorb verschieben, denn das gibt keinen Speicher frei</translation>
    </message>
    <message>
        <source>the free space of the home folder&apos;s volume could not be read</source>
        <translation>der freie Speicher des Datenträgers mit dem Benutzerordner konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>would put back %1</source>
        <translation>würde %1 zurücklegen</translation>
    </message>
    <message>
        <source>put back %1</source>
        <translation>%1 zurückgelegt</translation>
    </message>
    <message>
        <source> from %1</source>
        <translation> von %1</translation>
    </message>
    <message numerus="yes">
        <source>; %n already put back before</source>
        <translation>
            <numerusform>; %n schon vorher zurückgelegt</numerusform>
            <numerusform>; %n schon vorher zurückgelegt</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; %n could not be put back and stay(s) where it is</source>
        <translation>
            <numerusform>; %n könnte nicht zurückgelegt werden und bliebe, wo es ist</numerusform>
            <numerusform>; %n könnten nicht zurückgelegt werden und blieben, wo sie sind</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; %n could not come back and stay(s) where it is</source>
        <translation>
            <numerusform>; %n konnte nicht zurückkommen und bleibt, wo es ist</numerusform>
            <numerusform>; %n konnten nicht zurückkommen und bleiben, wo sie sind</numerusform>
        </translation>
    </message>
    <message>
        <source>another clean is running; nothing was removed.</source>
        <translation>eine andere Bereinigung läuft; nichts wurde entfernt.</translation>
    </message>
    <message>
        <source>the settings changed since the scan; nothing was removed.</source>
        <translation>die Einstellungen haben sich seit dem Scan geändert; nichts wurde entfernt.</translation>
    </message>
    <message>
        <source>nothing was removed.</source>
        <translation>nichts wurde entfernt.</translation>
    </message>
    <message>
        <source>%1; nothing was removed.</source>
        <translation>%1; nichts wurde entfernt.</translation>
    </message>
    <message>
        <source>a clean is running; nothing was put back.</source>
        <translation>eine Bereinigung läuft; nichts wurde zurückgelegt.</translation>
    </message>
    <message>
        <source>nothing was put back.</source>
        <translation>nichts wurde zurückgelegt.</translation>
    </message>
    <message>
        <source>%1; nothing was put back.</source>
        <translation>%1; nichts wurde zurückgelegt.</translation>
    </message>
    <message>
        <source>interrupted: the remaining items were left untouched.</source>
        <translation>abgebrochen: Die übrigen Elemente blieben unberührt.</translation>
    </message>
    <message>
        <source>%1; using the defaults.</source>
        <translation>%1; es gelten die Standardwerte.</translation>
    </message>
    <message numerus="yes">
        <source>wrote the plan of %n item(s) (%1) to %2; quillmere clean --apply %2 removes exactly these items.</source>
        <translation>
            <numerusform>Plan mit %n Element (%1) in %2 geschrieben; quillmere clean --apply %2 entfernt genau diese Elemente.</numerusform>
            <numerusform>Plan mit %n Elementen (%1) in %2 geschrieben; quillmere clean --apply %2 entfernt genau diese Elemente.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n item(s) could not be removed</source>
        <translation>
            <numerusform>Entfernen fehlgeschlagen bei %1 von %n Element</numerusform>
            <numerusform>Entfernen fehlgeschlagen bei %1 von %n Elementen</numerusform>
        </translation>
    </message>
    <message>
        <source>left alone, %1: %2</source>
        <translation>unberührt gelassen, %1: %2</translation>
    </message>
    <message>
        <source>no clean in the history moved items to the Trash</source>
        <translation>keine Bereinigung im Verlauf hat Elemente in den Papierkorb verschoben</translation>
    </message>
    <message>
        <source>no clean with the id %1 is in the history</source>
        <translation>keine Bereinigung mit der Kennung %1 ist im Verlauf</translation>
    </message>
    <message>
        <source>nothing to put back from %1: %2</source>
        <translation>nichts zurückzulegen aus %1: %2</translation>
    </message>
    <message>
        <source>nothing was put back from %1: %2</source>
        <translation>nichts wurde aus %1 zurückgelegt: %2</translation>
    </message>
</context>
<context>
    <name>WorkPanel</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Stops the clean after the item at hand; what was removed stays removed</source>
        <translation>Beendet die Bereinigung nach dem aktuellen Element; was entfernt wurde, bleibt entfernt</translation>
    </message>
    <message>
        <source>Stops the scan and keeps the results shown before it</source>
        <translation>Beendet den Scan und behält die vorher angezeigten Ergebnisse</translation>
    </message>
</context>
<context>
    <name>WorkProgress</name>
    <message>
        <source>Stopping after the item at hand…</source>
        <translation>Wird nach dem aktuellen Element beendet…</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>Wird beendet…</translation>
    </message>
    <message>
        <source>Cleaning…</source>
        <translation>Wird bereinigt…</translation>
    </message>
    <message>
        <source>Scanning…</source>
        <translation>Wird gescannt…</translation>
    </message>
    <message>
        <source>%1 of %2 rules</source>
        <translation>%1 von %2 Regeln</translation>
    </message>
    <message>
        <source>%1 rules</source>
        <translation>%1 Regeln</translation>
    </message>
    <message>
        <source>%1, %2 found</source>
        <translation>%1, %2 gefunden</translation>
    </message>
    <message>
        <source>%1%</source>
        <translation>%1 %</translation>
    </message>
</context>
</TS>
