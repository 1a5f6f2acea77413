[playlist]
NumberOfEntries=2
File1=http://127.0.0.1:18600/relay/zuravevidez.mp3
Title1=Zuravevidez Hits (relay)
Length1=-1
File2=http://127.0.0.1:18600/zuravevidez.mp3
Title2=Zuravevidez Hits
Length2=-1
Version=2
