untrusted comment: signature from minisign secret key
RUQ9XkM+FA5VI/amfoNJ/a8qJeHYRByrQm8wWEmVObRwc/Tnv2agw+IpQRcBdAnDEf5dT723nraVdKBMxxJWmoUeON/ZYP4FhA8=
trusted comment: timestamp:1700000000	file:tuvimo-1.3.0.sh
iygIW99nshA5uPCJ5MhV239E1mLOf2nmJ3Hi5Bl/oYZ8waxwp57yNJEOrC+Pb5/5tbqEL+V7pljAU9zvGxSmDA==
